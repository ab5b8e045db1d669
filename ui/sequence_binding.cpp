#include "ui/sequence_binding.h"

#include <QCoreApplication>
#include <QLineEdit>

#include "core/message_flags.h"
#include "core/text_format.h"
#include "core/utf8_path.h"
#include "record/load_record.h"
#include "record/record_file.h"
#include "sequences/central_unlock.h"
#include "sequences/load_setup.h"
#include "sequences/outcome_codes.h"
#include "sequences/serial_number_assignment.h"
#include "sequences/text_ids.h"
#include "sequences/unit_identification.h"
#include "serial/port_names.h"
#include "serial/serialcomm.h"

namespace orv::ui {

namespace {

QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

Answer WindowRunHost::Ask(std::string_view text, unsigned flags) {
  return form_.Context().messages.Show(&form_, FromView(text), flags);
}

void WindowRunHost::ShowStatusLine(std::string_view text) {
  form_.LoadStatusLine->setText(FromView(text));
}

void WindowRunHost::ShowStatusWindow(std::string_view text) {
  status_.ShowStatus(FromView(text));
}

void WindowRunHost::HideStatusWindow() {
  status_.HideStatus();
}

void WindowRunHost::ProcessEvents() {
  QCoreApplication::processEvents();
}

void WindowRunHost::SetRunControls(bool running, std::string_view startButtonCaption) {
  form_.StartLoadButton->setText(FromView(startButtonCaption));
  for (QAction* item : {form_.ConfigureMenu, form_.Konfigurera, form_.FileMenu, form_.Ladda}) {
    item->setEnabled(!running);
  }
}

bool WindowRunHost::ResetParametersChecked() {
  return form_.LoadDefaultCheckbox->isChecked();
}

void WindowRunHost::OnSerialNumber(std::uint32_t reported, std::uint32_t final) {
  serialBefore = reported;
  serialAfter = final;
}

SequenceBinding::SequenceBinding(TMainForm& form, TStatusForm& status, RecordFileSource recordFile)
    : form_(form),
      recordFile_(recordFile ? std::move(recordFile) : RecordFileSource(DefaultRecordFile)),
      host_(form, status, form.Resources().serial.clock()) {
  state_.RestrictedMode = form_.RestrictedMode;
  state_.showChannel = [this](int index) { ShowChannel(index); };
  state_.changed = [this] { Push(); };
  form_.SetSequenceHooks(
      {[this](TMainForm&) { StartOrStopLoad(); }, [this](TMainForm&) { IdentifyAttachedUnit(); },
       [this] { return run_.LoadRunning; }, [this] { return run_.AbortRequested; }});
  ConnectPages();
  form_.Resources().serial.SetLineInUseCheck([this] { return run_.LoadRunning || gate_.busy(); });
}

SequenceBinding::~SequenceBinding() {
  form_.SetSequenceHooks({});
  form_.Resources().serial.SetLineInUseCheck({});
  for (QObject* control : std::initializer_list<QObject*>{
           form_.GetNextFreeCentSerButton, form_.GetNextFreeDelSerButton, form_.NewSerNumExecButton,
           form_.NewDelSerExec, form_.UnlockCentralUnit, form_.DataChannelRadioGroupItem0,
           form_.DataChannelRadioGroupItem1}) {
    QObject::disconnect(control, nullptr, nullptr, nullptr);
  }
  for (QDoubleSpinBox* edit : {form_.NewCentSerNumEdit, form_.NewDelSerNumEdit}) {
    if (auto* line = edit->findChild<QLineEdit*>())
      QObject::disconnect(line, nullptr, nullptr, nullptr);
  }
}

void SequenceBinding::ConnectPages() {
  auto& f = form_;
  QObject::connect(f.GetNextFreeCentSerButton, &QPushButton::clicked, &f,
                   [this] { ProposeNextFreeSerial(ConfigPage::Central); });
  QObject::connect(f.GetNextFreeDelSerButton, &QPushButton::clicked, &f,
                   [this] { ProposeNextFreeSerial(ConfigPage::Delegate); });
  QObject::connect(f.NewSerNumExecButton, &QPushButton::clicked, &f,
                   [this] { SaveSerial(ConfigPage::Central); });
  QObject::connect(f.NewDelSerExec, &QPushButton::clicked, &f,
                   [this] { SaveSerial(ConfigPage::Delegate); });
  QObject::connect(f.UnlockCentralUnit, &QPushButton::clicked, &f, [this] { UnlockCentral(); });
  QObject::connect(f.DataChannelRadioGroupItem0, &QAbstractButton::clicked, &f,
                   [this] { StoreChannel(0); });
  QObject::connect(f.DataChannelRadioGroupItem1, &QAbstractButton::clicked, &f,
                   [this] { StoreChannel(1); });
  // Only what the operator types counts as entering the entry; the program's
  // own changes of the value do not.
  const std::pair<QDoubleSpinBox*, ConfigPage> entries[] = {
      {f.NewCentSerNumEdit, ConfigPage::Central}, {f.NewDelSerNumEdit, ConfigPage::Delegate}};
  for (const auto& [edit, page] : entries) {
    if (auto* line = edit->findChild<QLineEdit*>()) {
      QObject::connect(line, &QLineEdit::textEdited, &f,
                       [this, page = page] { SerialEntryChanged(page); });
    }
  }
}

UnitLink SequenceBinding::Link() {
  return UnitLink{*form_.Resources().serial.Worker(), reply_, form_.Context().library, host_,
                  gate_};
}

void SequenceBinding::Pull() {
  auto& f = form_;
  state_.RestrictedMode = f.RestrictedMode;
  QWidget* page = f.MainRzPageControl->currentWidget();
  state_.activePage = page == f.ConfigureCentralTabSheet    ? ConfigPage::Central
                      : page == f.ConfigureDelegateTabSheet ? ConfigPage::Delegate
                                                            : ConfigPage::Other;
  state_.central.entry = f.NewCentSerNumEdit->value();
  state_.delegate.entry = f.NewDelSerNumEdit->value();
  state_.central.baseChecked = f.NewBaseCentSerCheckBox->isChecked();
  state_.delegate.baseChecked = f.NewBaseDelSerCheckBox->isChecked();
  state_.channelSelection = f.DataChannelRadioGroupItem1->isChecked() ? 1 : 0;
}

void SequenceBinding::Push() {
  auto& f = form_;
  pushing_ = true;
  f.ConfigSerNumInfo->setText(QString::fromStdString(state_.centralSerialText));
  f.DelConfigSerNumInfo->setText(QString::fromStdString(state_.delegateSerialText));
  f.ConfigSerNumInfo->adjustSize();
  f.DelConfigSerNumInfo->adjustSize();
  struct PageControls {
    const SerialEntryControls& state;
    QDoubleSpinBox* edit;
    QLabel* label;
    QPushButton* nextFree;
    QPushButton* save;
    QCheckBox* base;
  };
  const PageControls pages[] = {
      {state_.central, f.NewCentSerNumEdit, f.NewSerNumEditLabel1, f.GetNextFreeCentSerButton,
       f.NewSerNumExecButton, f.NewBaseCentSerCheckBox},
      {state_.delegate, f.NewDelSerNumEdit, f.NewDelSerNumEditLabel1, f.GetNextFreeDelSerButton,
       f.NewDelSerExec, f.NewBaseDelSerCheckBox}};
  for (const auto& p : pages) {
    if (p.edit->value() != p.state.entry) p.edit->setValue(p.state.entry);
    p.save->setEnabled(p.state.saveEnabled);
    p.base->setEnabled(p.state.baseCheckEnabled);
    p.base->setChecked(p.state.baseChecked);
    for (QWidget* w : std::initializer_list<QWidget*>{p.edit, p.label, p.nextFree, p.save, p.base})
      w->setVisible(p.state.visible);
  }
  f.DataChannelRadioGroup->setEnabled(state_.channelEnabled);
  f.DataChannelRadioGroup->setVisible(state_.channelVisible);
  pushing_ = false;
}

void SequenceBinding::ShowChannel(int index) {
  QAbstractButton* item =
      index == 1 ? form_.DataChannelRadioGroupItem1 : form_.DataChannelRadioGroupItem0;
  item->setChecked(true);
}

LoadOutcome SequenceBinding::StartOrStopLoad() {
  // A click inside one of the run's waits is the Stop question only.
  if (run_.LoadRunning) {
    RequestStop(run_, host_, form_.Context().library);
    return {};
  }
  auto& resources = form_.Resources();
  serial::serialcomm* worker = resources.serial.Worker();
  const auto& image = resources.firmware.Selection().Image();
  if (!worker || !image) return {};
  // A port that vanished is opened afresh: the adapter may be back.
  if (worker->PortLost() && !form_.EnsurePortOpen()) return {};
  LoadChoices choices{form_.LoadTarget() == 1 ? LoadTarget::Central : LoadTarget::Delegate,
                      form_.AdapterPresent, resources.settings.VerifyAfterLoad()};
  if (resources.settings.BackupBeforeLoad() && choices.target == LoadTarget::Delegate) {
    // Beside the production record; without a place for it the load does not start.
    auto folder = DefaultBackupFolder();
    if (!folder) {
      form_.Context().messages.Show(&form_, QString::fromStdString(folder.error().message),
                                    message_flags::kError);
      return {};
    }
    choices.backup =
        BackupRequest{std::move(folder).value(), serial::ComName(resources.settings.PortNumber()),
                      RecordTimeNow()};
  }
  PreparedLoad load =
      SetUpLoad(Link(), resources.settings.Store(), run_, *image, resources.settings.Values(),
                choices, [&](unsigned size) { return resources.firmware.BootLoaderImage(size); });
  if (!load.context) {
    form_.Context().messages.Show(&form_, form_.Text(RefusalTextId(load.refusal), 512),
                                  message_flags::kError);
    return {};
  }
  const std::string startedAt = RecordTimeNow();
  const Clock::Instant started = host_.clock().Now();
  host_.serialBefore.reset();
  host_.serialAfter.reset();
  const LoadOutcome outcome = RunLoad(*load.context);
  Record(*load.context, outcome, startedAt, started);
  if (!run_.LoadRunning) form_.RunEnded();
  return outcome;
}

void SequenceBinding::Record(const LoadContext& load, const LoadOutcome& outcome,
                             const std::string& startedAt, Clock::Instant started) {
  auto& resources = form_.Resources();
  const std::string path = resources.settings.SourceFilePath().toStdString();
  // The port's failure outweighs what the run made of it, as in orvload.
  const serial::serialcomm* worker = resources.serial.Worker();
  const int code =
      !outcome.done() && worker && worker->PortLost() ? kOutcomePortFailed : CodeOf(outcome);
  const LoadRecord record{startedAt,
                          serial::ComName(resources.settings.PortNumber()),
                          load.run.target,
                          PathToUtf8(PathFromUtf8(path).filename()),
                          &load.image,
                          host_.serialBefore,
                          host_.serialAfter,
                          code,
                          OutcomeText(load.texts, outcome, load.image.kind, 512),
                          std::chrono::duration<double>(host_.clock().Now() - started).count(),
                          outcome.finding,
                          outcome.stoppedWritten,
                          outcome.backupFile,
                          outcome.backupFailed};
  std::string lines = RecordLine(record);
  // A number taken from the counter that no unit got: a line of its own.
  if (outcome.unusedSerial) {
    lines += UnusedSerialRecordLine(
        {RecordTimeNow(), record.port, load.image.kind, *outcome.unusedSerial});
  }
  AppendToRecord(lines);
}

void SequenceBinding::AppendToRecord(const std::string& lines) {
  const auto file = recordFile_();
  Result<void> written = file.ok() ? AppendRecordLine(*file, lines) : Result<void>(file.error());
  if (written) return;
  const std::string where = file.ok() ? PathToUtf8(*file) + ": " : std::string();
  form_.Context().messages.Show(&form_,
                                QString::fromStdString(FormatName(
                                    form_.Context().library.FetchText(text::kRecordNotWritten, 512),
                                    where + written.error().message)),
                                message_flags::kError);
}

void SequenceBinding::IdentifyAttachedUnit() {
  serial::serialcomm* worker = form_.Resources().serial.Worker();
  if (!worker) return;
  Pull();
  UnitLink link = Link();
  const auto done = state_.Identify(link, form_.Resources().settings.PortNumber());
  if (done.unit.outcome == IdentifyOutcome::PortUnavailable) {
    form_.ShowPortUnavailable();
    return;
  }
  const PageSwitch& change = done.page;
  if (change.switchPage) {
    form_.PageChangeSkipCount = 1;
    form_.ActivatePage(change.page == ConfigPage::Central ? form_.ConfigureCentralTabSheet
                                                          : form_.ConfigureDelegateTabSheet);
    // The page change put both entries back to 0.
    state_.PageShown(change.page);
  }
  Push();
  if (change.focus == FocusChange::SerialEntry) {
    form_.NewCentSerNumEdit->setFocus();
  } else if (change.focus == FocusChange::Clear) {
    if (QWidget* focused = form_.focusWidget()) focused->clearFocus();
  }
}

void SequenceBinding::ProposeNextFreeSerial(ConfigPage page) {
  Pull();
  if (state_.activePage != page) return;
  auto proposed =
      state_.ProposeNextFree(form_.Resources().settings.Store(), form_.Context().library);
  if (!proposed) {
    form_.Context().messages.Show(&form_, QString::fromStdString(proposed.error().message),
                                  message_flags::kError);
    return;
  }
  Push();
}

void SequenceBinding::SerialEntryChanged(ConfigPage page) {
  if (pushing_) return;
  Pull();
  if (state_.activePage != page) return;
  state_.EntryEdited();
  Push();
}

void SequenceBinding::SaveSerial(ConfigPage sender) {
  if (!form_.Resources().serial.Worker()) return;
  Pull();
  UnitLink link = Link();
  const SerialWriteResult written = state_.Save(link, form_.Resources().settings.Store(), sender);
  Push();
  // A number taken from the counter that the unit refused and that could
  // not go back: the record says it was not given, as after a load.
  if (written.unusedSerial) {
    AppendToRecord(UnusedSerialRecordLine(
        {RecordTimeNow(), serial::ComName(form_.Resources().settings.PortNumber()),
         state_.activePage == ConfigPage::Central ? FirmwareKind::Central : FirmwareKind::Delegate,
         *written.unusedSerial}));
  }
}

void SequenceBinding::UnlockCentral() {
  if (!form_.Resources().serial.Worker()) return;
  UnitLink link = Link();
  UnlockCentralUnit(link);
}

void SequenceBinding::StoreChannel(int index) {
  if (!form_.Resources().serial.Worker()) return;
  UnitLink link = Link();
  state_.ChannelClicked(link, index);
  Push();
}

}  // namespace orv::ui
