#include "unit_reads.h"

#include <QDir>
#include <algorithm>
#include <cstdio>

#include "core/processors.h"
#include "sequences/load_setup.h"
#include "sequences/text_ids.h"
#include "sim/unit_options.h"
#include "tests/ui/real_window.h"

namespace orv::explore {
namespace {

// The operator of a read: answers as the window's explorer does (No or
// Cancel at the prompts the scenario refuses, otherwise what lets the run
// on) and clicks Stop at the scenario's moments. The window's other actions
// have no run of the window to act on.
class ReadOperator : public RunHost {
 public:
  ReadOperator(Clock& clock, const Scenario& s, RunState& run, const LanguageLibrary& texts)
      : RunHost(clock), s_(s), run_(run), texts_(texts), started_(clock.Now()) {}

  Answer Ask(std::string_view, unsigned flags) override {
    const int ordinal = prompts_++;
    const unsigned buttons = flags & 0xF;
    if (stopAnswer_) return *stopAnswer_;
    if (std::ranges::find(s_.refusedPrompts, ordinal) != s_.refusedPrompts.end()) {
      if (buttons == message_flags::kYesNo) return Answer::No;
      if (buttons == message_flags::kYesNoCancel || buttons == message_flags::kOkCancel)
        return Answer::Cancel;
    }
    return buttons == message_flags::kYesNo || buttons == message_flags::kYesNoCancel ? Answer::Yes
                                                                                      : Answer::Ok;
  }
  void ShowStatusLine(std::string_view) override {}
  void ShowStatusWindow(std::string_view) override {}
  void HideStatusWindow() override {}
  void ProcessEvents() override {
    const double now = std::chrono::duration<double>(clock().Now() - started_).count();
    fired_.resize(s_.actions.size());
    for (std::size_t i = 0; i < s_.actions.size(); ++i) {
      const TimedAction& a = s_.actions[i];
      if (fired_[i] || now < a.at || a.kind != ActionKind::Stop) continue;
      fired_[i] = true;
      stopAnswer_ = a.answer;
      RequestStop(run_, *this, texts_);
      stopAnswer_.reset();
    }
  }
  void SetRunControls(bool, std::string_view) override {}
  bool ResetParametersChecked() override { return false; }

 private:
  const Scenario& s_;
  RunState& run_;
  const LanguageLibrary& texts_;
  Clock::Instant started_;
  std::vector<bool> fired_;
  std::optional<Answer> stopAnswer_;
  int prompts_ = 0;
};

std::string Hex4(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

// The first address where two memories from first on differ.
std::string FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                            std::uint32_t first) {
  if (a.size() != b.size()) return " (" + std::to_string(a.size()) + " bytes)";
  const auto at = std::ranges::mismatch(a, b).in1 - a.begin();
  return " at " + Hex4(first + static_cast<std::uint32_t>(at));
}

}  // namespace

void PickUnitReads(Scenario& s) {
  Rng r(s.seed ^ 0xBAC0FF1E5EEDull);
  if (s.operation != Operation::BootstrapLoad) return;
  const double x = r.Unit();
  if (x < 0.1) {
    s.operation = Operation::Read;
  } else if (x < 0.2) {
    s.operation = Operation::Compare;
  } else {
    s.backupBeforeLoad = r.Chance(0.25);
  }
}

double UnitReadSeconds() {
  // Set page and read byte for every byte, four times, at 9600 baud.
  return (kAddressSpaceEnd - kLowestLoadAddress) * 3.0 * 4 / 960.0 * 1.2;
}

void UnitReads::Prepare() {
  before_ = Eeprom();
  if (s_.operation == Operation::BootstrapLoad) {
    (void)w_.settings->WriteBackupBeforeLoad(s_.backupBeforeLoad);
    // The window keeps its backups beside the record, in the run's folder.
    configHome_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", w_.dir.path().toUtf8());
  }
  QDir(w_.dir.path()).mkdir(QStringLiteral("reads"));
}

std::vector<std::uint8_t> UnitReads::Eeprom() {
  std::vector<std::uint8_t> cells;
  w_.unit->Control([&](sim::SimUnit& u, sim::SimTime) {
    cells = u.eeprom().contents();
    eepromBase_ = u.eeprom_base();
  });
  return cells;
}

std::vector<std::uint8_t> UnitReads::AsRead(const std::vector<std::uint8_t>& eeprom,
                                            std::uint32_t first) {
  std::vector<std::uint8_t> memory(kAddressSpaceEnd - first, 0xFF);
  if (first < eepromBase_) return memory;  // nothing the unit holds
  std::copy(eeprom.begin() + (first - eepromBase_), eeprom.end(), memory.begin());
  // The processor's own EEPROM covers the window, and a read of it with the
  // protection set goes nowhere near it: either way it reads erased.
  const auto unit = sim::ParseUnitName(s_.unit);
  const bool covered =
      w_.settings->ProtectEeprom() || (unit.ok() && FactsOf(unit->cpu).onChipEeprom);
  for (std::uint32_t a = std::max(first, kOnChipEepromFirst); covered && a < kOnChipEepromEnd; ++a)
    memory[a - first] = 0xFF;
  return memory;
}

std::vector<std::string> UnitReads::FilesIn(const std::string& folder) const {
  std::vector<std::string> names;
  for (const QString& name :
       QDir(w_.dir.filePath(QString::fromStdString(folder))).entryList(QDir::Files))
    names.push_back(name.toStdString());
  return names;
}

void UnitReads::Operate() {
  const bool compare = s_.operation == Operation::Compare;
  if (!w_.serial->EnsurePortOpen(w_.settings->PortNumber())) {
    say_("the port did not open for the read");
    return;
  }
  RunState run;
  ReadOperator host(w_.virtualClock, s_, run, *w_.texts);
  serial::ReplyBuffer reply;
  ExchangeGate gate;
  if (compare) file_ = *w_.firmware->Selection().Image();
  const LoadChoices choices{LoadTarget::Delegate, w_.form->AdapterPresent};
  PreparedLoad load =
      SetUpLoad(UnitLink{*w_.serial->Worker(), reply, *w_.texts, host, gate}, w_.settings->Store(),
                run, file_, w_.settings->Values(), choices,
                [this](unsigned size) { return w_.firmware->BootLoaderImage(size); });
  if (!load.context) {
    say_("the read was refused before it began");
    return;
  }
  const auto out = w_.dir.filePath(QStringLiteral("reads/unit.BIN")).toStdString();
  outcome_ = compare ? RunCompare(*load.context, read_) : RunRead(*load.context, out, read_);
  ran_ = true;
  say_(std::string(compare ? "compare" : "read") + " ended " +
       (outcome_.done() ? "done" : "with state " + std::to_string(int(outcome_.state))));
}

void UnitReads::Check(const QString& statusLine) {
  const auto eeprom = Eeprom();
  if (s_.operation == Operation::BootstrapLoad) {
    qputenv("XDG_CONFIG_HOME", configHome_);
    CheckBackup(statusLine, eeprom);
    return;
  }
  if (eeprom != before_)
    broke_("(r) the " + std::string(Name(s_.operation)) + " changed the unit's memory" +
           FirstDifference(eeprom, before_, eepromBase_));
  if (s_.operation == Operation::Read) CheckRead();
  if (s_.operation == Operation::Compare) CheckCompare(eeprom);
}

void UnitReads::CheckRead() {
  const auto files = FilesIn("reads");
  if (!ran_ || !outcome_.done()) {
    if (!files.empty()) broke_("(r) a read that did not end done left " + files.front());
    return;
  }
  if (files != std::vector<std::string>{"unit.BIN"}) {
    broke_("(r) a read that ended done left " + std::to_string(files.size()) + " files");
    return;
  }
  const auto file =
      ReadFirmwareFile(w_.dir.filePath(QStringLiteral("reads/unit.BIN")).toStdString());
  if (!file) {
    broke_("(r) the file a read made is no firmware file: " +
           std::string(DescribeFault(file.fault())));
    return;
  }
  const std::uint32_t first = file.image().LoadAddress();
  const auto content = file.image().Content();
  const std::vector<std::uint8_t> read(content.begin(), content.end());
  const auto held = AsRead(before_, first);
  if (first != ReadFirstAddress(read_.kind) || read != held)
    broke_("(r) the file a read made differs from the unit's memory" +
           FirstDifference(read, held, first));
}

void UnitReads::CheckCompare(const std::vector<std::uint8_t>& eeprom) {
  if (!ran_) return;
  const std::uint32_t first = file_.LoadAddress();
  const auto held = AsRead(eeprom, first);
  const auto content = file_.Content();
  // Where the protection keeps the read away, the unit counts as holding the file.
  auto reached = [&](std::uint32_t a) {
    return !w_.settings->ProtectEeprom() || a < kOnChipEepromFirst || a >= kOnChipEepromEnd;
  };
  if (outcome_.done()) {
    for (std::uint32_t a = first; a < kAddressSpaceEnd; ++a) {
      if (reached(a) && held[a - first] != content[a - first]) {
        broke_("(r) a compare ended done on a unit that differs at " + Hex4(a));
        return;
      }
    }
  }
  if (outcome_.state == LoadState::UnitDiffers && outcome_.finding) {
    const std::uint32_t a = outcome_.finding->address;
    if (a < first || held[a - first] != outcome_.finding->unitValue ||
        held[a - first] == content[a - first])
      broke_("(r) a compare named " + Hex4(a) + ", where the unit does not differ as it said");
  }
}

void UnitReads::CheckBackup(const QString& statusLine, const std::vector<std::uint8_t>& eeprom) {
  if (!s_.backupBeforeLoad) return;
  const auto backups = FilesIn("Orvena/backups");
  const QString failed = w_.Text(text::kBackupFailed).section(QLatin1Char('%'), 0, 0);
  if (statusLine.startsWith(failed)) {
    if (eeprom != before_)
      broke_("(r) a load whose backup failed wrote to the unit" +
             FirstDifference(eeprom, before_, eepromBase_));
    if (!backups.empty()) broke_("(r) a backup that failed left " + backups.front());
    return;
  }
  if (eeprom == before_) return;  // nothing written: nothing to keep
  if (backups.size() != 1) {
    broke_("(r) the unit was written with " + std::to_string(backups.size()) + " backups made");
    return;
  }
  const auto file = ReadFirmwareFile(
      w_.dir.filePath(QStringLiteral("Orvena/backups/") + QString::fromStdString(backups[0]))
          .toStdString());
  if (!file) {
    broke_("(r) the backup " + backups[0] + " is no firmware file");
    return;
  }
  const std::uint32_t first = file.image().LoadAddress();
  const auto content = file.image().Content();
  const std::vector<std::uint8_t> kept(content.begin(), content.end());
  const auto held = AsRead(before_, first);
  if (kept != held)
    broke_("(r) the backup differs from what the unit held" + FirstDifference(kept, held, first));
}

}  // namespace orv::explore
