#include "ui/main.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "core/message_flags.h"
#include "core/program_settings.h"
#include "core/text_format.h"
#include "sequences/adapter_choice.h"
#include "sequences/text_ids.h"
#include "serial/serialcomm.h"
#include "ui/banner.h"
#include "ui/file_dialog.h"
#include "ui/texts.h"
#include "ui/window_frame.h"

namespace orv::ui {

namespace {

constexpr QSize kClientArea{429, 234};
constexpr std::size_t kPromptCapacity = 512;
constexpr std::size_t kCheckboxCaptionCapacity = 128;
constexpr int kLabelGap = 8;     // pixels between a header and the label right of it
constexpr int kPageMargin = 10;  // pixels between a page's controls and its right edge

constexpr std::int32_t kAssistInfoShowings = 5;

void SetLabel(QLabel* label, const QString& text) {
  label->setText(text);
  if (!label->wordWrap()) label->adjustSize();
}

}  // namespace

TMainForm::TMainForm(const WindowContext& context, MainFormResources resources,
                     BlockingWait blockingWait)
    : context_(context), resources_(std::move(resources)), blockingWait_(std::move(blockingWait)) {
  if (!blockingWait_) {
    blockingWait_ = [this](std::chrono::milliseconds wait) {
      resources_.serial.clock().SleepFor(wait);
    };
  }
  setupUi(this);
  setObjectName(QStringLiteral("TMainForm"));
  ClientArea->setFixedSize(kClientArea);
  setCentralWidget(ClientArea);
  targetGroup_.addButton(TargetRadioGroupItem0, 0);
  targetGroup_.addButton(TargetRadioGroupItem1, 1);
  dataChannelGroup_.addButton(DataChannelRadioGroupItem0, 0);
  dataChannelGroup_.addButton(DataChannelRadioGroupItem1, 1);
  DataChannelRadioGroupItem0->setText(QStringLiteral("5.61MHz"));
  DataChannelRadioGroupItem1->setText(QStringLiteral("5.32MHz"));
  Image1->setPixmap(MakeBanner(Image1->size()));

  // Their captions' access keys move the focus to the edits.
  NewSerNumEditLabel1->setBuddy(NewCentSerNumEdit);
  NewDelSerNumEditLabel1->setBuddy(NewDelSerNumEdit);

  RestrictedMode = true;
  setWindowTitle(kApplicationTitle);
  SetCaptions();
  ConnectHandlers();

  if (auto loaded = resources_.settings.LoadSettings(); !loaded) {
    construction_ = loaded.error();
    return;
  }
  resources_.serial.SetPortTroubleHandler([this](const QString& systemText) {
    context_.messages.Show(
        this, systemText, message_flags::kInformation,
        QString::fromLatin1(serial::kReadFailureCaption.data(),
                            static_cast<qsizetype>(serial::kReadFailureCaption.size())));
  });
  resources_.serial.CreateWorker();
  resources_.firmware.LoadBootLoaders();
  if (resources_.firmware.ReadFirmwareFile(resources_.settings.SourceFilePath())) {
    SourceFileValid = true;
    ShowSourceFile();
  } else {
    SourceFileValid = false;
    ShowSelectedFile(Text(text::kNoSourceFileSelected));
    StartLoadButton->setEnabled(false);
  }
  ShowFirmwareKind();
  ActivatePage(WelcomeTabSheet);

  // The frame is fixed once the menu bar knows its height.
  adjustSize();
  SetFixedFrame(*this, size(), FrameButtons::SystemMenuAndMinimise);
}

TMainForm::~TMainForm() {
  FormDestroy();
}

QString TMainForm::Text(int id, std::size_t capacity) const {
  return FetchText(context_.library, id, capacity);
}

void TMainForm::SetCaptions() {
  SetLabel(WelcomeHeader2, Text(text::kWelcomeHeader));
  SetLabel(WelcomeHeader4, Text(text::kWelcomeLoadHint));
  SetLabel(WelcomeHeader5, Text(text::kWelcomeConfigureHint));
  Arkiv->setTitle(Text(text::kFileMenu));
  ConfigureMenu->setText(Text(text::kSettingsMenuItem));
  FileMenu->setText(Text(text::kSourceFileMenuItem));
  ExitMenu->setText(Text(text::kExitMenuItem));
  Ladda->setText(Text(text::kLoadMenuItem));
  Konfigurera->setText(Text(text::kConfigureMenuItem));
  Help->setTitle(Text(text::kHelpMenu));
  AdviceMenu->setText(Text(text::kAdviceMenuItem));
  AboutMenu->setText(Text(text::kAboutMenuItem));
  SetLabel(LoadHeader, Text(text::kLoadHeader));
  SetLabel(LoadStatusLineHeader, Text(text::kStatusHeader));
  SetLabel(SourceFileLineHeader, Text(text::kSourceFileHeader));
  SetLabel(SourceVersionHeader, Text(text::kSourceVersionHeader));
  PlaceLoadValues();
  TargetRadioGroup->setTitle(Text(text::kTargetUnitGroup));

  ResetParametersText = Text(text::kResetParameters, kCheckboxCaptionCapacity);
  ResetAndDeleteText = Text(text::kResetAndDeleteDelegateFirmware, kCheckboxCaptionCapacity);

  StartLoadButton->setText(Text(text::kStart));
  const QStringList targets = SplitCommaList(Text(text::kTargetChoices));
  TargetRadioGroupItem0->setText(targets.value(0));
  TargetRadioGroupItem1->setText(targets.value(1));
  SelectTargetItem(1);
  LoadStatusLine->setText(Text(text::kWaitingForStart));

  SetLabel(Label1, Text(text::kConfigurationHeader));
  SetLabel(Label3, Text(text::kConfigurationHeader));
  SetLabel(Label4, Text(text::kDelegateUnit));
  PlaceRightOf(*Label4, *Label3);
  SetLabel(Label2, Text(text::kCentralUnit));
  SetLabel(Label6, Text(text::kSerialNumberHeader));
  SetLabel(Label5, Text(text::kSerialNumberHeader));
  SetLabel(NewSerNumEditLabel1, Text(text::kNewSerialNumberLabel));
  SetLabel(NewDelSerNumEditLabel1, Text(text::kNewSerialNumberLabel));
  GetNextFreeCentSerButton->setText(Text(text::kNextAvailableButton));
  GetNextFreeDelSerButton->setText(Text(text::kNextAvailableButton));
  NewSerNumExecButton->setText(Text(text::kSaveButton));
  NewDelSerExec->setText(Text(text::kSaveButton));
  UnlockCentralUnit->setText(Text(text::kUnlockButton));
  NewBaseCentSerCheckBox->setText(Text(text::kSaveAsCounterBase));
  NewBaseDelSerCheckBox->setText(Text(text::kSaveAsCounterBase));
  DataChannelRadioGroup->setTitle(Text(text::kDataChannelGroup));
}

void TMainForm::ConnectHandlers() {
  connect(ConfigureMenu, &QAction::triggered, this, &TMainForm::ConfigureMenuClick);
  connect(FileMenu, &QAction::triggered, this, &TMainForm::FileMenuClick);
  connect(ExitMenu, &QAction::triggered, this, &TMainForm::ExitMenuClick);
  connect(Ladda, &QAction::triggered, this, &TMainForm::LaddaClick);
  connect(Konfigurera, &QAction::triggered, this, &TMainForm::KonfigureraClick);
  connect(AdviceMenu, &QAction::triggered, this, &TMainForm::AdviceMenuClick);
  connect(AboutMenu, &QAction::triggered, this, &TMainForm::AboutMenuClick);
  connect(StartLoadButton, &QPushButton::clicked, this, &TMainForm::StartLoadButtonClick);
  connect(&targetGroup_, &QButtonGroup::idClicked, this, [this] { TargetRadioGroupClick(); });
}

void TMainForm::PlaceLoadValues() {
  int left = LoadStatusLine->x();
  for (const QLabel* header : {LoadStatusLineHeader, SourceFileLineHeader, SourceVersionHeader})
    left = std::max(left, header->x() + header->width() + kLabelGap);
  const int width = kClientArea.width() - kPageMargin - left;
  for (QLabel* value : {LoadStatusLine, SelectedFile})
    value->setGeometry(left, value->y(), width, value->height());
  SourceVersionLabel->move(left, SourceVersionLabel->y());
}

void TMainForm::ShowSelectedFile(const QString& text) {
  // A long path keeps its folder's start and the file's name; the tooltip
  // has it whole.
  SelectedFile->setText(
      SelectedFile->fontMetrics().elidedText(text, Qt::ElideMiddle, SelectedFile->width()));
  SelectedFile->setToolTip(text);
}

void TMainForm::PlaceRightOf(QLabel& label, const QLabel& anchor) {
  label.move(anchor.x() + anchor.width() + kLabelGap, label.y());
}

void TMainForm::ReportSettingsError(const Error& error) {
  context_.messages.Show(this, QString::fromStdString(error.message), message_flags::kError);
}

void TMainForm::SelectTargetItem(int item) {
  if (targetGroup_.checkedId() == item) return;
  if (QAbstractButton* button = targetGroup_.button(item)) button->setChecked(true);
  TargetRadioGroupClick();
}

int TMainForm::LoadTarget() const {
  return targetGroup_.checkedId();
}

void TMainForm::TargetRadioGroupClick() {
  LoadDefaultCheckbox->setEnabled(LoadTarget() != 1);
}

void TMainForm::ShowSourceFile() {
  ShowSelectedFile(resources_.settings.SourceFilePath());
  SourceVersionLabel->setText(QString::fromStdString(VersionText(resources_.firmware.Version())));
  StartLoadButton->setEnabled(true);
}

void TMainForm::ShowFirmwareKind() {
  const auto kind = resources_.firmware.Kind();
  // The name of the file's unit type; a file of no kind shows none.
  SetLabel(TargetTypeLabel, Text(text::kUnitTypeNames + static_cast<int>(kind)));
  PlaceRightOf(*TargetTypeLabel, *LoadHeader);
  if (kind == FirmwareKind::Delegate) {
    TargetRadioGroup->setEnabled(true);
    LoadDefaultCheckbox->setText(ResetParametersText);
  } else {
    SelectTargetItem(0);
    TargetRadioGroup->setEnabled(false);
    LoadDefaultCheckbox->setText(ResetAndDeleteText);
  }
  LoadDefaultCheckbox->adjustSize();
}

void TMainForm::ActivatePage(QWidget* page) {
  MainRzPageControl->setCurrentWidget(page);
  NotebookPageChanged();
}

void TMainForm::NotebookPageChanged() {
  NewCentSerNumEdit->setValue(0);
  NewDelSerNumEdit->setValue(0);
  QWidget* page = MainRzPageControl->currentWidget();
  // Restricted mode hides the buttons; a hidden control cannot take the focus.
  if (page == ConfigureCentralTabSheet && !GetNextFreeCentSerButton->isHidden()) {
    GetNextFreeCentSerButton->setFocus();
  } else if (page == ConfigureDelegateTabSheet && !GetNextFreeDelSerButton->isHidden()) {
    GetNextFreeDelSerButton->setFocus();
  }
  if (PageChangeSkipCount > 0) {
    --PageChangeSkipCount;
    return;
  }
  resources_.serial.ResumeWorker();
  resources_.serial.SetRts(false);
  blockingWait_(kPageChangeWait);
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  CentreOnScreen(*this);
  // Runs once the window is on the screen, so its questions stand over it.
  QTimer::singleShot(0, this, &TMainForm::FormShow);
}

void TMainForm::FormShow() {
  auto count = resources_.settings.ReadAssistInfoCount();
  if (!count) return ReportSettingsError(count.error());
  AssistInfoCount = *count;
  const std::int32_t selection = resources_.settings.LoaderAdapterSelection();
  if (AssistInfoCount < kAssistInfoShowings && selection == kLoaderAdapterAsk) {
    context_.messages.Show(this, Text(text::kAdapterIntroduction, kPromptCapacity),
                           message_flags::kInformation);
    ++AssistInfoCount;
    if (auto written = resources_.settings.WriteAssistInfoCount(AssistInfoCount); !written) {
      return ReportSettingsError(written.error());
    }
  }
  // A selection the window does not know leaves the adapter as it was.
  const auto present = DecideLoaderAdapter(
      selection, std::nullopt,
      [this](int textId, unsigned flags) {
        return context_.messages.Show(this, Text(textId, kPromptCapacity), flags);
      },
      UnknownAdapterSelection::Undecided);
  if (present) AdapterPresent = *present;
}

void TMainForm::ConfigureMenuClick() {
  ActivatePage(WelcomeTabSheet);
  if (dialogs_.configure) dialogs_.configure->exec();
}

void TMainForm::ExitMenuClick() {
  close();
}

bool TMainForm::EnsurePortOpen() {
  if (resources_.serial.EnsurePortOpen(resources_.settings.PortNumber())) return true;
  context_.messages.Show(this, Text(text::kPortUnavailable), message_flags::kError);
  return false;
}

void TMainForm::LaddaClick() {
  if (EnsurePortOpen()) ActivatePage(LoadTabSheet);
}

void TMainForm::KonfigureraClick() {
  if (hooks_.identifyUnit) hooks_.identifyUnit(*this);
}

void TMainForm::StartLoadButtonClick() {
  if (hooks_.startOrStopLoad) hooks_.startOrStopLoad(*this);
}

void TMainForm::AdviceMenuClick() {
  if (dialogs_.advice) dialogs_.advice->exec();
}

void TMainForm::AboutMenuClick() {
  if (dialogs_.about) dialogs_.about->exec();
}

void TMainForm::FileMenuClick() {
  // A fresh dialog each time: Qt's keeps the last selection in its list view,
  // which would win over a name typed now.
  delete FileDialog;
  FileDialog = new FirmwareFileDialog(this);
  FileDialog->SetCanCloseCheck(
      [this](FirmwareFileDialog& sender, bool& canClose) { FileDialogCanClose(sender, canClose); });
  FileDialog->setWindowTitle(Text(text::kSourceFileDialogTitle));
  FileDialog->setNameFilters(FileDialogFilters(Text(text::kFirmwareFileFilter)));
  const QString path = resources_.settings.SourceFilePath();
  const qsizetype cut = path.lastIndexOf(QDir::separator()) >= 0
                            ? path.lastIndexOf(QDir::separator())
                            : path.lastIndexOf(QLatin1Char('/'));
  FileDialog->setDirectory(cut >= 0 ? path.left(cut + 1) : QString());
  if (FileDialog->exec() == QDialog::Accepted) {
    resources_.settings.SetSourceFilePath(FileDialog->FileName());
    if (auto written = resources_.settings.WriteSourceFile(FileDialog->FileName()); !written) {
      ReportSettingsError(written.error());
    }
  } else if (SourceFileValid) {
    ShowSelectedFile(resources_.settings.SourceFilePath());
    StartLoadButton->setEnabled(true);
  } else {
    ShowSelectedFile(Text(text::kNoSourceFileSelected));
    StartLoadButton->setEnabled(false);
  }
  ShowFirmwareKind();
}

void TMainForm::FileDialogCanClose(FirmwareFileDialog& sender, bool& canClose) {
  const QString fileName = sender.FileName();
  if (resources_.firmware.ReadFirmwareFile(fileName)) {
    canClose = true;
    resources_.settings.SetSourceFilePath(fileName);
    SourceFileValid = true;
    ShowSourceFile();
    ShowFirmwareKind();
  } else {
    context_.messages.Show(&sender, Text(text::kNotAFirmwareFile), message_flags::kError);
    canClose = false;
  }
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // A run lives inside this window's waits; closing under it would tear the
  // port and the worker away mid-write. Stop is asked as the Stop button asks
  // it, and the window closes when the run has ended.
  if (hooks_.loadRunning && hooks_.loadRunning()) {
    event->ignore();
    StartLoadButtonClick();
    closeAfterRun_ = hooks_.abortRequested && hooks_.abortRequested();
    return;
  }
  QMainWindow::closeEvent(event);
}

void TMainForm::RunEnded() {
  if (!closeAfterRun_) return;
  closeAfterRun_ = false;
  QTimer::singleShot(0, this, &QWidget::close);
}

void TMainForm::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  SerialLink& serial = resources_.serial;
  serial.SetPortTroubleHandler({});  // a report still queued finds no window
  if (serial.PortOpen()) {
    serial.SetDtr(false);
    serial.SetRts(false);
  }
  resources_.firmware.ReleaseBootLoaders();
  if (serial.WorkerExists()) serial.StopWorker();
  serial.CloseHandle();
  if (resources_.closeSettingsStore) resources_.closeSettingsStore();
  resources_.firmware.FreeImage();
  if (resources_.releaseLanguageLibrary) resources_.releaseLanguageLibrary();
}

}  // namespace orv::ui
