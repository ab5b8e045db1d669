#include "ui/config.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QShowEvent>
#include <QStandardItemModel>
#include <algorithm>

#include "core/message_flags.h"
#include "sequences/text_ids.h"
#include "ui/texts.h"
#include "ui/window_frame.h"

namespace orv::ui {

namespace {
// The language table's display names, after "Automatic"; not translated.
const QStringList kLanguageNames{QStringLiteral("English"), QStringLiteral("Svenska")};
// Room beside an entry's text in the opened port list (the item's own margins).
constexpr int kListTextMargin = 16;
const QStringList kProcessorNames{QStringLiteral("MC68HC11A0"), QStringLiteral("MC68HC11A1"),
                                  QStringLiteral("MC68HC11E0"), QStringLiteral("MC68HC11E1")};
}  // namespace

TConfigure::TConfigure(const WindowContext& context, SettingsLink& settings, SerialLink& serial,
                       QDialog* configHelp, QWidget* parent)
    : QDialog(parent),
      context_(context),
      settings_(settings),
      serial_(serial),
      configHelp_(configHelp) {
  setupUi(this);
  setObjectName(QStringLiteral("TConfigure"));
  SetFixedFrame(*this, {251, 218}, FrameButtons::SystemMenu);
  TargetProcessorCombo->addItems(kProcessorNames);
  ComPortLabel->setBuddy(ComPortRzSpinEdit);
  LanguageComboBoxLabel->setBuddy(LanguageComboBox);
  adapterGroup_.addButton(LoaderAdapterItem0, 0);
  adapterGroup_.addButton(LoaderAdapterItem1, 1);
  adapterGroup_.addButton(LoaderAdapterItem2, 2);
  Cancel->setAutoDefault(false);
  Help->setAutoDefault(false);
  // Filling the lists at creation is no change of the operator's.
  FormCreate();

  connect(OK, &QPushButton::clicked, this, &TConfigure::OKClick);
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(Help, &QPushButton::clicked, this, &TConfigure::HelpClick);
  connect(ComPortRzSpinEdit, &QSpinBox::valueChanged, this, &TConfigure::ComPortSelectClick);
  // Only an entry the operator picks sets the number; filling the list does not.
  connect(SystemPortsList, &QComboBox::activated, this, &TConfigure::SystemPortsListSelect);
  connect(TargetProcessorCombo, &QComboBox::currentIndexChanged, this,
          &TConfigure::TargetProcessorComboChange);
  connect(LanguageComboBox, &QComboBox::currentIndexChanged, this,
          &TConfigure::LanguageComboBoxChange);
  connect(VerifyCheckBox, &QCheckBox::toggled, this, &TConfigure::VerifyCheckBoxClick);
  connect(BackupCheckBox, &QCheckBox::toggled, this, &TConfigure::BackupCheckBoxClick);
  connect(&adapterGroup_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) LoaderAdapterRadioGroupClick();
  });
}

void TConfigure::FormCreate() {
  setWindowTitle(FetchText(context_.library, text::kSettingsTitle));
  LanguageComboBox->clear();
  LanguageComboBox->addItem(FetchText(context_.library, text::kAutomaticLanguage));
  LanguageComboBox->addItems(kLanguageNames);
  LanguageComboBoxLabel->setText(FetchText(context_.library, text::kLanguageLabel));
  TargeGroup->setTitle(FetchText(context_.library, text::kTargetProcessorGroup));
  ComPortLabel->setText(FetchText(context_.library, text::kSerialPortGroup));
  OK->setText(FetchText(context_.library, text::kOk));
  Cancel->setText(FetchText(context_.library, text::kCancel));
  Help->setText(FetchText(context_.library, text::kHelpButton));
  LoaderAdapterRadioGroup->setTitle(FetchText(context_.library, text::kLoaderAdapterGroup));
  LoaderAdapterRadioGroup->setToolTip(FetchText(context_.library, text::kLoaderAdapterHint));
  LoaderAdapterItem0->setText(FetchText(context_.library, text::kAdapterNeverItem));
  LoaderAdapterItem1->setText(FetchText(context_.library, text::kAdapterAlwaysItem));
  LoaderAdapterItem2->setText(FetchText(context_.library, text::kAdapterAskItem));
  VerifyCheckBox->setText(FetchText(context_.library, text::kVerifyAfterLoad));
  BackupCheckBox->setText(FetchText(context_.library, text::kBackupBeforeLoad));
}

void TConfigure::SelectLoaderAdapterItem(int item) {
  if (QAbstractButton* button = adapterGroup_.button(item)) {
    button->setChecked(true);
    return;
  }
  // No item for a stored value out of range: nothing is checked.
  adapterGroup_.setExclusive(false);
  for (QAbstractButton* button : adapterGroup_.buttons()) button->setChecked(false);
  adapterGroup_.setExclusive(true);
}

void TConfigure::FormShow() {
  FillingControls = true;
  ComPortRzSpinEdit->setValue(settings_.PortNumber());
  const int processor = settings_.ProcessorType();
  TargetProcessorCombo->setCurrentIndex(
      processor >= 0 && processor < kProcessorNames.size() ? processor : -1);
  const int language = settings_.LanguageSelection();
  LanguageComboBox->setCurrentIndex(language >= 0 && language <= kLanguageNames.size() ? language
                                                                                       : -1);
  SelectLoaderAdapterItem(settings_.LoaderAdapterSelection());
  VerifyCheckBox->setChecked(settings_.VerifyAfterLoad());
  BackupCheckBox->setChecked(settings_.BackupBeforeLoad());
  FillingControls = false;

  FillPortList();
}

void TConfigure::FillPortList() {
  SystemPortsList->clear();
  auto* items = qobject_cast<QStandardItemModel*>(SystemPortsList->model());
  const QString missing = FetchText(context_.library, text::kPortDeviceMissing);
  int widest = 0;
  for (const PortEntry& port : serial_.ListPorts()) {
    // A device no COM number reaches is listed as well, so the operator
    // sees what the system has, but it cannot be picked.
    const QString com =
        port.comNumber > 0 ? QStringLiteral("COM%1").arg(port.comNumber) : QStringLiteral("-");
    QString line = com + QStringLiteral("  ") + port.device;
    if (!port.stableName.isEmpty()) line += QStringLiteral("  ") + port.stableName;
    if (port.missing) line += QStringLiteral("  ") + missing;
    SystemPortsList->addItem(line, port.comNumber);
    const int index = SystemPortsList->count() - 1;
    SystemPortsList->setItemData(index, line, Qt::ToolTipRole);
    if (port.comNumber <= 0 && items) items->item(index)->setFlags(Qt::NoItemFlags);
    widest = std::max(widest, SystemPortsList->fontMetrics().horizontalAdvance(line));
  }
  // The list opens as wide as its longest entry; the closed box is narrower
  // and has its entry whole in its tooltip.
  QAbstractItemView* view = SystemPortsList->view();
  view->setMinimumWidth(widest + view->verticalScrollBar()->sizeHint().width() +
                        2 * view->frameWidth() + kListTextMargin);
  ShowPortInList(ComPortRzSpinEdit->value());
}

void TConfigure::ShowPortInList(int portNumber) {
  // A number the list does not hold shows no entry rather than a wrong one.
  SystemPortsList->setCurrentIndex(SystemPortsList->findData(portNumber));
  SystemPortsList->setToolTip(SystemPortsList->currentText());
}

void TConfigure::SystemPortsListSelect(int index) {
  const int portNumber = SystemPortsList->itemData(index).toInt();
  // Setting the spin edit runs ComPortSelectClick, which marks the change.
  if (portNumber >= ComPortRzSpinEdit->minimum() && portNumber <= ComPortRzSpinEdit->maximum())
    ComPortRzSpinEdit->setValue(portNumber);
}

void TConfigure::showEvent(QShowEvent* event) {
  // Restoring the minimised dialog shows it again (a spontaneous show):
  // refilling the controls then would throw away the operator's edits.
  if (!event->spontaneous()) {
    FormShow();
    CentreOnScreen(*this);
  }
  QDialog::showEvent(event);
}

void TConfigure::ComPortSelectClick() {
  ShowPortInList(ComPortRzSpinEdit->value());
  if (!FillingControls) PortChanged = true;
}
void TConfigure::TargetProcessorComboChange() {
  if (!FillingControls) ProcessorChanged = true;
}
void TConfigure::LanguageComboBoxChange() {
  if (!FillingControls) LanguageChanged = true;
}
void TConfigure::LoaderAdapterRadioGroupClick() {
  if (!FillingControls) AdapterChanged = true;
}
void TConfigure::VerifyCheckBoxClick() {
  if (!FillingControls) VerifyChanged = true;
}
void TConfigure::BackupCheckBoxClick() {
  if (!FillingControls) BackupChanged = true;
}

bool TConfigure::Report(const Result<void>& written) {
  if (written) return true;
  context_.messages.Show(this, QString::fromStdString(written.error().message),
                         message_flags::kError);
  return false;
}

void TConfigure::OKClick() {
  // A refused write ends the handler there, as the store's error would.
  auto finish = [this] { accept(); };
  if (PortChanged && serial_.LineInUse()) {
    // Closing the port now would leave the exchange or run under way waiting
    // on a paused worker. The mark stays, so a later OK writes the port.
    context_.messages.Show(this, FetchText(context_.library, text::kPortChangeRefused, 512),
                           message_flags::kWarning);
  } else if (PortChanged) {
    serial_.ClosePort();
    if (!Report(settings_.WritePortNumber(ComPortRzSpinEdit->value()))) return finish();
    PortChanged = false;
  }
  if (ProcessorChanged) {
    if (!Report(settings_.WriteProcessorType(TargetProcessorCombo->currentIndex())))
      return finish();
    ProcessorChanged = false;
  }
  if (LanguageChanged) {
    LanguageChanged = false;
    const int selection = LanguageComboBox->currentIndex();
    if (selection >= 0) {
      if (!Report(settings_.WriteLanguageSelection(selection))) return finish();
      context_.messages.Show(this, FetchText(context_.library, text::kLanguageChangeAtRestart),
                             message_flags::kInformation);
    }
  }
  if (AdapterChanged) {
    AdapterChanged = false;
    if (LoaderAdapterItem() >= 0) {
      if (!Report(settings_.WriteLoaderAdapterSelection(LoaderAdapterItem()))) return finish();
    }
  }
  if (VerifyChanged) {
    // Counts from the next load.
    VerifyChanged = false;
    if (!Report(settings_.WriteVerifyAfterLoad(VerifyCheckBox->isChecked()))) return finish();
  }
  if (BackupChanged) {
    BackupChanged = false;
    if (!Report(settings_.WriteBackupBeforeLoad(BackupCheckBox->isChecked()))) return finish();
  }
  finish();
}

void TConfigure::HelpClick() {
  if (configHelp_) configHelp_->exec();
}

}  // namespace orv::ui
