#include "ui/about.h"

#include "sequences/text_ids.h"
#include "ui/banner.h"
#include "ui/texts.h"
#include "ui/window_frame.h"

namespace orv::ui {

namespace {
constexpr std::size_t kAboutTextCapacity = 128;
}

TAboutBox::TAboutBox(const WindowContext& context, QWidget* parent, VersionReader readVersion)
    : QDialog(parent), context_(context), readVersion_(std::move(readVersion)) {
  setupUi(this);
  setObjectName(QStringLiteral("TAboutBox"));
  SetFixedFrame(*this, {218, 171}, FrameButtons::SystemMenu);
  ProgramIcon->setPixmap(MakeProgramPicture(ProgramIcon->size()));
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::FormShow() {
  setWindowTitle(FetchText(context_.library, text::kAboutTitle, kAboutTextCapacity));
  ProductName->setText(FetchText(context_.library, text::kProductDescription, kAboutTextCapacity));
  const VersionEntries entries = readVersion_();
  // Text and version share one buffer of 128 characters.
  QString line = FetchText(context_.library, text::kSoftwareVersionLabel, kAboutTextCapacity) +
                 entries.fileVersion;
  Version->setText(line.left(static_cast<qsizetype>(kAboutTextCapacity) - 1));
  Copyright->setText(entries.legalCopyright);
}

void TAboutBox::showEvent(QShowEvent* event) {
  FormShow();
  CentreOnScreen(*this);
  QDialog::showEvent(event);
}

}  // namespace orv::ui
