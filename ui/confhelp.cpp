#include "ui/confhelp.h"

#include "sequences/text_ids.h"
#include "ui/texts.h"
#include "ui/window_frame.h"

namespace orv::ui {

namespace {
constexpr std::size_t kHelpTextCapacity = 512;
constexpr int kHelpFontPixels = 13;
}  // namespace

TConfigHelp::TConfigHelp(const WindowContext& context, QWidget* parent) : QDialog(parent) {
  setupUi(this);
  setObjectName(QStringLiteral("TConfigHelp"));
  SetFixedFrame(*this, {298, 230}, FrameButtons::SystemMenu);
  for (QLabel* label : {ConfigHelpText, ConfigHelpText2}) {
    QFont font = label->font();
    font.setPixelSize(kHelpFontPixels);
    label->setFont(font);
  }
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  FormCreate(context);
}

void TConfigHelp::FormCreate(const WindowContext& context) {
  setWindowTitle(FetchText(context.library, text::kSettingsHelpTitle, kHelpTextCapacity));
  ConfigHelpText->setText(FetchText(context.library, text::kSerialPortHelp, kHelpTextCapacity));
  ConfigHelpText2->setText(
      FetchText(context.library, text::kTargetProcessorHelp, kHelpTextCapacity));
}

void TConfigHelp::showEvent(QShowEvent* event) {
  CentreOnScreen(*this);
  QDialog::showEvent(event);
}

}  // namespace orv::ui
