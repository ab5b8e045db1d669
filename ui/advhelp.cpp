#include "ui/advhelp.h"

#include "sequences/text_ids.h"
#include "ui/texts.h"
#include "ui/window_frame.h"

namespace orv::ui {

namespace {
constexpr std::size_t kAdviceTextCapacity = 512;
constexpr int kFirstAdvice = 810;
constexpr int kLastAdvice = 816;
}  // namespace

TMainAdviceAndHelp::TMainAdviceAndHelp(const WindowContext& context, QWidget* parent)
    : QDialog(parent) {
  setupUi(this);
  setObjectName(QStringLiteral("TMainAdviceAndHelp"));
  SetFixedFrame(*this, {298, 320}, FrameButtons::SystemMenu);
  // The memo shows the window's face, not an edit field's white.
  HintMemo->setBackgroundRole(QPalette::Window);
  HintMemo->viewport()->setAutoFillBackground(false);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  FormCreate(context);
}

void TMainAdviceAndHelp::FormCreate(const WindowContext& context) {
  setWindowTitle(FetchText(context.library, text::kAdviceTitle, kAdviceTextCapacity));
  QStringList lines;
  for (int id = kFirstAdvice; id <= kLastAdvice; ++id) {
    lines << FetchText(context.library, id, kAdviceTextCapacity) << QString();
  }
  HintMemo->setPlainText(lines.join(QLatin1Char('\n')));
}

void TMainAdviceAndHelp::showEvent(QShowEvent* event) {
  CentreOnScreen(*this);
  QDialog::showEvent(event);
}

}  // namespace orv::ui
