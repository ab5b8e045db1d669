#include "scenario_run.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <mutex>

#include <unistd.h>

#include "core/setting_names.h"
#include "sequences/text_ids.h"
#include "serial/serialcomm.h"
#include "tests/ui/real_window.h"
#include "unit_reads.h"

namespace orv::explore {
namespace {

using namespace std::chrono_literals;
using sim::UnitKind;
using test::RealWindow;
using ui::ConfigPage;
constexpr int kPort = 9;
constexpr int kOtherPort = 10;

// The longest an operation may take in simulated time before it counts as
// hung: its waits with room to spare. A run ends well inside this unless a
// wait never ends.
Clock::Instant Allowance(const Scenario& s) {
  const double bytes = 0x10000 - s.loadAddress;
  double seconds = 120;
  if (s.operation == Operation::BootstrapLoad) {
    // Blocks of 16 bytes or more, each with its wire time, a few polls and
    // its write cycles.
    seconds += bytes / 960.0 * 2 + bytes / 16 * 0.2 + bytes * 0.006;
  } else if (s.operation == Operation::DirectLoad) {
    seconds += bytes / 960.0 * 2 + bytes / 16 * 0.2;
  }
  if (IsUnitRead(s.operation) || s.backupBeforeLoad) seconds += UnitReadSeconds();
  return std::chrono::duration_cast<Clock::Instant>(std::chrono::duration<double>(seconds));
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(value));
  return text;
}

// The wire as the unit saw it, kept only while someone reads it.
class WireLog {
 public:
  void Add(const sim::WireRecord& r) {
    std::lock_guard lock(mutex_);
    if (keep_) records_.push_back(r);
  }
  void Keep(bool keep) {
    std::lock_guard lock(mutex_);
    keep_ = keep;
  }
  std::vector<sim::WireRecord> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(records_, {});
  }

 private:
  std::mutex mutex_;
  bool keep_ = false;
  std::vector<sim::WireRecord> records_;
};

void PrintWire(std::ostream& out, const std::vector<sim::WireRecord>& records) {
  out << "wire log (" << records.size() << " bytes):\n";
  for (const auto& r : records) {
    char line[96];
    std::snprintf(line, sizeof line, "  %12.6f %s %02X %5u%s%s\n",
                  std::chrono::duration<double>(r.time).count(),
                  r.direction == sim::Direction::kToUnit ? "->" : "<-", r.byte, r.baud,
                  r.dropped ? " dropped" : "", r.framing_error ? " framing" : "");
    out << line;
  }
}

// Switches the scenario's faults on and off at the host bytes it chose. The
// unit takes one pending byte action at a time, so the switch points run
// as a chain in byte order. Touched only under the unit's lock.
class FaultSchedule {
 public:
  explicit FaultSchedule(const std::vector<FaultSpan>& spans) {
    for (std::size_t i = 0; i < spans.size(); ++i) {
      points_.push_back({spans[i].from, i, true});
      if (spans[i].length) points_.push_back({spans[i].from + spans[i].length, i, false});
    }
    std::stable_sort(points_.begin(), points_.end(),
                     [](const Point& a, const Point& b) { return a.byte < b.byte; });
    spans_ = spans;
  }

  void Arm(sim::SimUnit& u) { Next(u); }

 private:
  struct Point {
    std::uint64_t byte;
    std::size_t span;
    bool on;
  };

  void Next(sim::SimUnit& u) {
    if (next_ >= points_.size()) return u.AtHostByte(0, {});
    u.AtHostByte(points_[next_].byte, [this](sim::SimUnit& v, sim::SimTime now) {
      // Every point due at this byte.
      const std::uint64_t byte = points_[next_].byte;
      while (next_ < points_.size() && points_[next_].byte == byte) {
        const Point& p = points_[next_++];
        const FaultSpan& f = spans_[p.span];
        FaultKinds()[f.kind].set(v, now, state_, f.rate, f.param, p.on);
      }
      v.cable().to_unit().SetFaults(state_.toUnit);
      v.cable().to_host().SetFaults(state_.toHost);
      Next(v);
    });
  }

  std::vector<FaultSpan> spans_;
  std::vector<Point> points_;
  std::size_t next_ = 0;
  FaultState state_;
};

struct Counters {
  std::optional<std::int32_t> delegate, central;
};

Counters ReadCounters(SettingsStore& store) {
  Counters c;
  for (auto [name, field] : {std::pair{kSettingNames.delegateSerial, &c.delegate},
                             std::pair{kSettingNames.centralSerial, &c.central}}) {
    if (!store.ValueExists(name)) continue;
    if (auto v = store.ReadInteger(name); v.ok()) *field = *v;
  }
  return c;
}

std::string CounterText(std::optional<std::int32_t> v) {
  return v ? std::to_string(*v) : "none";
}

class Run {
 public:
  Run(const Scenario& s, const RunOptions& options) : s_(s), options_(options) {}

  RunReport Go() {
    if (!Prepare()) return report_;
    const auto started = w_.virtualClock.Now();
    w_.virtualClock.SetWatchdog(started + Allowance(s_), options_.onHang);
    Operate();
    w_.virtualClock.SetWatchdog(Clock::kNever, {});
    report_.simulatedSeconds =
        std::chrono::duration<double>(w_.virtualClock.Now() - started).count();
    Check();
    Close();
    if (options_.verbose) {
      auto rest = wire_.Take();
      runWire_.insert(runWire_.end(), rest.begin(), rest.end());
      PrintWire(*options_.verbose, runWire_);
    }
    return report_;
  }

 private:
  void Say(const std::string& what) {
    if (!options_.verbose) return;
    const double t = std::chrono::duration<double>(w_.virtualClock.Now()).count();
    char at[32];
    std::snprintf(at, sizeof at, "%10.4f ", t);
    *options_.verbose << at << what << '\n';
  }
  void Broke(const std::string& what) {
    report_.broken.push_back(what);
    Say("BROKEN " + what);
  }
  void Allowed(const std::string& what, const std::string& why) {
    report_.allowed.push_back(what + " [" + why + "]");
    Say("ALLOWED " + report_.allowed.back());
  }

  bool Prepare() {
    w_.AttachUnit(s_.unit, kPort);
    if (!w_.unit) {
      Broke("(setup) the unit could not be made: " + s_.unit);
      return false;
    }
    // The other port of a port change reaches the same unit.
    w_.ports["COM" + std::to_string(kOtherPort)] = w_.ports["COM" + std::to_string(kPort)];
    wire_.Keep(options_.verbose != nullptr);
    w_.unit->Control([this](sim::SimUnit& u, sim::SimTime) {
      u.SetLog([this](const sim::WireRecord& r) { wire_.Add(r); });
      faults_.emplace(s_.faults);
      faults_->Arm(u);
      unitSerialBefore_ = u.settings().serial_number;
    });
    test::WindowSetup setup;
    setup.port = kPort;
    setup.processor = s_.processor;
    setup.adapter = s_.adapterSelection;
    setup.assistCount = 5;  // the assist text has had its showings
    setup.firmware = w_.WriteFirmware(s_.fileKind, s_.fileVersion, s_.loadAddress);
    if (!w_.Open(setup)) {
      Broke("(setup) the window could not be opened");
      return false;
    }
    Say("window built");
    auto& store = *w_.store;
    if (s_.delegateCounter)
      (void)store.WriteInteger(kSettingNames.delegateSerial, *s_.delegateCounter);
    if (s_.centralCounter)
      (void)store.WriteInteger(kSettingNames.centralSerial, *s_.centralCounter);
    (void)w_.settings->WriteVerifyAfterLoad(s_.verifyAfterLoad);
    reads_.emplace(
        w_, s_, [this](const std::string& what) { Broke(what); },
        [this](const std::string& what) { Say(what); });
    reads_->Prepare();
    countersBefore_ = ReadCounters(store);
    w_.answers[451] = s_.adapterAnswer ? Answer::Yes : Answer::No;
    w_.form->FormShow();
    w_.answers.erase(451);
    Say("window shown");
    w_.onMessage = [this](int id) { Answering(id); };
    const auto& image = w_.firmware->Selection().Image();
    if (!image) Broke("(setup) the firmware file was not taken");
    image_ = image ? &*image : nullptr;
    return image_ != nullptr;
  }

  // The operator's answer: No or Cancel at the prompts the scenario refuses,
  // the scenario's answer to Stop's question, otherwise what lets the run on.
  bool StatusWindowAfterProgramming() const {
    if (!w_.status->isVisible()) return false;
    const QString shown = w_.status->StatusFormLabel->text();
    for (int id : {text::kRestarting, text::kVerifyingSerial, text::kWritingSerial})
      if (shown == w_.Text(id)) return true;
    return false;
  }

  bool ReadingBack() const {
    const QString progress = w_.Text(text::kVerifyingPercent).section(QLatin1Char('%'), 0, 0);
    return !progress.isEmpty() && w_.form->LoadStatusLine->text().startsWith(progress);
  }

  // The library text a message shows, whatever line breaks it was shown
  // with; 0 when it is none of those the checks look for.
  int PromptId(const QString& shown) const {
    auto flat = [](QString t) { return t.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')); };
    const QString text = flat(shown);
    for (int id : {text::kAreYouSure, text::kPartiallyLoaded, text::kRestartByHand,
                   text::kStopWrittenUnchecked}) {
      if (text == flat(w_.Text(id))) return id;
    }
    return 0;
  }

  // id is the window's own lookup of the text, under which the answers go.
  void Answering(int windowId) {
    const auto& shown = w_.Messages().History().back();
    const int id = PromptId(shown.text) ? PromptId(shown.text) : windowId;
    const int ordinal = prompts_++;
    w_.answers.erase(windowId);
    const unsigned buttons = shown.flags & 0xF;
    std::string answer;
    if (id == text::kAreYouSure && stopAnswer_) {
      w_.answers[windowId] = *stopAnswer_;
    } else if (std::find(s_.refusedPrompts.begin(), s_.refusedPrompts.end(), ordinal) !=
               s_.refusedPrompts.end()) {
      if (buttons == message_flags::kYesNo) w_.answers[windowId] = Answer::No;
      if (buttons == message_flags::kYesNoCancel || buttons == message_flags::kOkCancel)
        w_.answers[windowId] = Answer::Cancel;
    }
    // Every block acknowledged: the restart has begun, told by the status
    // window or by the prompt to restart by hand. (The status line reads
    // "100% done" in the last per cent of the blocks already.)
    if (id == text::kRestartByHand) restartBegun_ = true;
    if (id == text::kPartiallyLoaded && (restartBegun_ || StatusWindowAfterProgramming()))
      partialAfterProgramming_ = true;
    // What the Stop was told while the status line showed the read-back.
    const auto it = w_.answers.find(windowId);
    if (ReadingBack()) {
      stopInReadBack_ |=
          id == text::kAreYouSure && (it == w_.answers.end() || it->second == Answer::Yes);
      partialInReadBack_ |= id == text::kPartiallyLoaded;
    }
    writtenTold_ |= id == text::kStopWrittenUnchecked;
    Say("message " + std::to_string(id) + " [" + std::to_string(shown.flags) + "] " +
        shown.text.left(60).toStdString() +
        (it != w_.answers.end() ? " -> " + std::to_string(static_cast<int>(it->second)) : ""));
  }

  // The scenario's actions, each once, at the first event pass at or after
  // its moment.
  void Act(Clock::Instant started) {
    const double now = std::chrono::duration<double>(w_.virtualClock.Now() - started).count();
    for (std::size_t i = 0; i < s_.actions.size(); ++i) {
      if (fired_[i] || now < s_.actions[i].at) continue;
      fired_[i] = true;
      const TimedAction& a = s_.actions[i];
      Say(std::string("action ") + Name(a.kind));
      auto& f = *w_.form;
      switch (a.kind) {
        case ActionKind::Stop:
          stopAnswer_ = a.answer;
          if (f.StartLoadButton->isEnabled()) f.StartLoadButton->click();
          stopAnswer_.reset();
          break;
        case ActionKind::PortChange: {
          auto& dialog = *w_.configure;
          dialog.FormShow();
          dialog.ComPortRzSpinEdit->setValue(dialog.ComPortRzSpinEdit->value() == kPort ? kOtherPort
                                                                                        : kPort);
          dialog.OKClick();
          break;
        }
        case ActionKind::CloseWindow:
          stopAnswer_ = a.answer;
          f.close();
          stopAnswer_.reset();
          break;
        case ActionKind::LoadMenu:
          if (f.Ladda->isEnabled()) f.Ladda->trigger();
          break;
        case ActionKind::ConfigureMenu:
          if (f.Konfigurera->isEnabled()) f.Konfigurera->trigger();
          break;
      }
    }
  }

  void Operate() {
    auto& f = *w_.form;
    fired_.assign(s_.actions.size(), false);
    const auto started = w_.virtualClock.Now();
    QTimer ticker;
    ticker.setInterval(0);  // at every pass of the window's pumped waits
    QObject::connect(&ticker, &QTimer::timeout, [this, started] {
      restartBegun_ |= StatusWindowAfterProgramming();
      Act(started);
    });
    ticker.start();
    Say(std::string("operation ") + Name(s_.operation));
    statusBefore_ = f.LoadStatusLine->text();
    switch (s_.operation) {
      case Operation::BootstrapLoad:
      case Operation::DirectLoad:
        f.Ladda->trigger();
        f.SelectTargetItem(s_.operation == Operation::DirectLoad ? 1 : 0);
        f.LoadDefaultCheckbox->setChecked(s_.resetParameters && f.LoadDefaultCheckbox->isEnabled());
        if (f.StartLoadButton->isEnabled()) f.StartLoadButton->click();
        break;
      case Operation::Identify:
        f.Konfigurera->trigger();
        break;
      case Operation::SerialAssignment:
        f.RestrictedMode = false;
        f.Konfigurera->trigger();
        AssignSerial();
        break;
      case Operation::Unlock:
        f.Konfigurera->trigger();
        if (f.MainRzPageControl->currentWidget() == f.ConfigureCentralTabSheet)
          f.UnlockCentralUnit->click();
        break;
      case Operation::DataChannel:
        f.RestrictedMode = false;
        f.Konfigurera->trigger();
        if (f.MainRzPageControl->currentWidget() == f.ConfigureCentralTabSheet)
          (s_.channel == 1 ? f.DataChannelRadioGroupItem1 : f.DataChannelRadioGroupItem0)->click();
        break;
      case Operation::Read:
      case Operation::Compare:
        // The window runs nothing of its own meanwhile: its Start button
        // would start a load in the read's pumped waits. The read's own
        // operator clicks its Stop.
        ticker.stop();
        reads_->Operate();
        break;
    }
    ticker.stop();
    // What the window posted for after the run (a close asked during it).
    QCoreApplication::processEvents();
    Say("status line: " + f.LoadStatusLine->text().toStdString());
  }

  void AssignSerial() {
    auto& f = *w_.form;
    QWidget* page = f.MainRzPageControl->currentWidget();
    const bool central = page == f.ConfigureCentralTabSheet;
    if (!central && page != f.ConfigureDelegateTabSheet) return;
    const ConfigPage which = central ? ConfigPage::Central : ConfigPage::Delegate;
    if (s_.nextFree) {
      (central ? f.GetNextFreeCentSerButton : f.GetNextFreeDelSerButton)->click();
      proposed_ =
          static_cast<std::int64_t>((central ? f.NewCentSerNumEdit : f.NewDelSerNumEdit)->value());
    } else {
      QDoubleSpinBox* edit = central ? f.NewCentSerNumEdit : f.NewDelSerNumEdit;
      edit->setValue(s_.typed);
      w_.sequences->SerialEntryChanged(which);
      (central ? f.NewBaseCentSerCheckBox : f.NewBaseDelSerCheckBox)->setChecked(s_.baseChecked);
    }
    QPushButton* save = central ? f.NewSerNumExecButton : f.NewDelSerExec;
    if (save->isEnabled()) save->click();
  }

  std::vector<std::uint8_t> UnitMemory(std::uint32_t address) {
    std::vector<std::uint8_t> memory;
    w_.unit->Control([&](sim::SimUnit& u, sim::SimTime) {
      if (address < u.eeprom_base()) return;  // the unit has no memory there
      const auto& cells = u.eeprom().contents();
      memory.assign(cells.begin() + (address - u.eeprom_base()), cells.end());
    });
    return memory;
  }

  void Check() {
    auto& f = *w_.form;
    const std::vector<std::uint8_t> image(image_->Content().begin(), image_->Content().end());
    const QString status = f.LoadStatusLine->text();
    const bool loadEnded = status != statusBefore_;
    // A load with a backup names it after "Loading done!".
    const bool done = status == w_.Text(text::kLoadingDone) ||
                      (s_.backupBeforeLoad && status.startsWith(w_.Text(text::kLoadingDone) + ' '));
    const bool direct = w_.sequences->Run().target == LoadTarget::Central;
    std::vector<std::uint8_t> held;
    std::uint32_t unitSerial = 0;
    w_.unit->Control([&](sim::SimUnit& u, sim::SimTime) {
      held = u.settings().delegate_image;
      unitSerial = u.settings().serial_number;
    });
    const std::vector<std::uint8_t> memory = direct ? held : UnitMemory(image_->LoadAddress());
    const bool holdsImage = memory == image;

    // (a) Success only for a unit that holds the image byte for byte.
    if (done && !holdsImage) {
      std::string what = std::string("(a) \"Loading done!\" but the unit does not hold the image") +
                         (direct ? " (direct load)" : "") + FirstDifference(memory, image);
      // The bootstrap protocol carries no check on its write blocks: a bit
      // flipped on the way with the framing intact, or a worn cell, is
      // programmed and acknowledged. Only the read-back sees it, and the
      // scenario may have turned that off, as an operator can.
      if (!direct && !s_.verifyAfterLoad && (BitErrorsToUnit() || WeakCell()))
        Allowed(what, "read-back off: the write blocks carry no check");
      else
        Broke(what);
    }
    // A Stop during programming is told 346 rightly, even where the unit
    // happened to hold the same bytes before; after the last block it is not.
    if (partialAfterProgramming_ && !direct)
      Broke("(a) 346 \"only partially loaded\" after every block was acknowledged");
    // A Stop during the read-back is told that the unit holds the whole
    // image, unchecked and not restarted; and what is told so is true.
    const QString writtenStatus = w_.Text(text::kStoppedWrittenUnchecked);
    if (stopInReadBack_ && (status != writtenStatus || partialInReadBack_))
      Broke("(a) a Stop during the read-back ended '" + status.toStdString() + "'" +
            (partialInReadBack_ ? " after 346" : ""));
    if ((writtenTold_ || status == writtenStatus) && !direct) {
      if (!holdsImage) {
        const std::string what = "(a) told \"written\" but the unit does not hold the image" +
                                 FirstDifference(memory, image);
        if (BitErrorsToUnit() || WeakCell())
          Allowed(what, "told \"not checked\": the write blocks carry no check");
        else
          Broke(what);
      }
      if (restartBegun_) Broke("(a) told \"not restarted\" after the restart began");
      if (unitSerial != unitSerialBefore_) Broke("(a) told \"not restarted\" of a numbered unit");
    }

    // (c) The controls are back, and after a load run the line is idle.
    if (f.StartLoadButton->text() != w_.Text(text::kStart))
      Broke("(c) the Start button reads '" + f.StartLoadButton->text().toStdString() + "'");
    for (QAction* item : {f.ConfigureMenu, f.Konfigurera, f.FileMenu, f.Ladda})
      if (!item->isEnabled()) Broke("(c) " + item->objectName().toStdString() + " stays disabled");
    if (w_.sequences->Run().LoadRunning) Broke("(c) the run still counts as running");
    if (w_.sequences->Run().AbortRequested) Broke("(c) the stop flag is still set");
    if (w_.sequences->Configuration().channelTag != 0) Broke("(c) the channel tag stays set");
    if (loadEnded || IsUnitRead(s_.operation)) CheckLineIdle();

    // (d) The counters.
    CheckCounters(done, loadEnded, unitSerial);

    // (f) The settings file reads whole.
    CheckSettingsFile();

    // (r) Reads of the unit, and the backup before a load.
    reads_->Check(status);
  }

  bool WeakCell() const { return s_.unit.find("weak-cell=") != std::string::npos; }

  bool BitErrorsToUnit() const {
    for (const FaultSpan& f : s_.faults)
      if (FaultKinds()[f.kind].name == std::string_view("ber-to-unit")) return true;
    return false;
  }

  std::string FirstDifference(const std::vector<std::uint8_t>& memory,
                              const std::vector<std::uint8_t>& image) const {
    if (memory.size() != image.size())
      return ": it holds " + std::to_string(memory.size()) + " bytes";
    for (std::size_t i = 0; i < image.size(); ++i) {
      if (memory[i] == image[i]) continue;
      char text[96];
      std::snprintf(text, sizeof text, ": at 0x%04X it holds 0x%02X, the file 0x%02X",
                    static_cast<unsigned>(image_->LoadAddress() + i), memory[i], image[i]);
      return text;
    }
    return "";
  }

  void CheckLineIdle() {
    const auto lines = test::LinesOf(*w_.unit);
    if (lines.dtr) Broke("(c) DTR is on after the run");
    if (lines.rts) Broke("(c) RTS is on after the run");
    serial::serialcomm* worker = w_.serial->Worker();
    if (!worker || !w_.serial->PortOpen()) return;  // a port change closed it: nothing to probe
    // A byte sent now goes out at the restored speed.
    wire_.Keep(true);
    runWire_ = wire_.Take();
    const std::uint8_t probe = 0x00;
    if (!worker->SendBytes(&probe, 1, serial::kNoTimeout, false)) {
      Broke("(c) a byte could not be sent after the run");
      return;
    }
    w_.unit->Control([](sim::SimUnit&, sim::SimTime) {});
    const auto records = wire_.Take();
    wire_.Keep(options_.verbose != nullptr);
    auto sent = std::find_if(records.rbegin(), records.rend(), [](const sim::WireRecord& r) {
      return r.direction == sim::Direction::kToUnit;
    });
    if (sent == records.rend())
      Broke("(c) the byte sent after the run never reached the wire");
    else if (sent->baud != 1200)
      Broke("(c) the line runs at " + std::to_string(sent->baud) + " baud after the run");
  }

  // A counter moves only for a number the unit acknowledged, to a number
  // not given before; 0, 0xFFFFFE and numbers past 24 bits are never given.
  void CheckCounters(bool done, bool loadEnded, std::uint32_t unitSerial) {
    const Counters after = ReadCounters(*w_.store);
    const bool central = s_.fileKind == UnitKind::kCentral;
    const bool serialOp = s_.operation == Operation::SerialAssignment;
    auto given = [&](std::int32_t number, const char* counter) {
      if (number == 0 || number == 0xFFFFFE || number > 0xFFFFFF || number < 0)
        Broke(std::string("(d) the ") + counter + " counter gave out " + Hex(number));
      if (static_cast<std::uint32_t>(number) != unitSerial)
        Broke(std::string("(d) the ") + counter + " counter moved to " + std::to_string(number) +
              " but the unit holds " + std::to_string(unitSerial));
    };
    for (auto [name, before, now, kindIsCentral] :
         {std::tuple{"delegate", countersBefore_.delegate, after.delegate, false},
          std::tuple{"central", countersBefore_.central, after.central, true}}) {
      if (before == now) continue;
      if (!now) {
        Broke(std::string("(d) the ") + name + " counter vanished");
        continue;
      }
      if (serialOp) {
        // The next-free button creates a missing counter at 0 (its first
        // proposal is 1); that gives nothing out.
        if (!before && *now == kSerialCounterStartForNextAvailable) continue;
        given(*now, name);
        continue;
      }
      if (!loadEnded || kindIsCentral != central) {
        Broke(std::string("(d) the ") + name + " counter moved without a load of its kind");
        continue;
      }
      // A load run whose number the unit did not acknowledge leaves a
      // missing counter created at its start: nothing was given out. (A unit
      // that stored the number while its acknowledgement was lost holds it
      // unknown to the program, which says the write failed.)
      if (!before && *now == kSerialCounterStartForLoadRun) continue;
      // The next number after the last one given, passing over 0xFFFFFE.
      const std::int64_t last = before.value_or(kSerialCounterStartForLoadRun);
      const std::int64_t next = last + 1 == 0xFFFFFE ? last + 2 : last + 1;
      if (*now != next)
        Broke(std::string("(d) the ") + name + " counter went from " + CounterText(before) +
              " to " + std::to_string(*now));
      given(*now, name);
    }
    // A successful load that numbered the unit moved its counter to that number.
    if (done && unitSerial != unitSerialBefore_ && !serialOp) {
      const auto& now = central ? after.central : after.delegate;
      if (!now || static_cast<std::uint32_t>(*now) != unitSerial)
        Broke("(d) the unit got " + std::to_string(unitSerial) + " but its counter stands at " +
              CounterText(now));
    }
    if (serialOp && unitSerial != unitSerialBefore_) {
      // The operator's number on the configuration page: 1 to 0xFFFFFF,
      // but never 0xFFFFFE, which reads as no number.
      if (unitSerial == 0 || unitSerial == 0xFFFFFE || unitSerial > 0xFFFFFF)
        Broke("(d) the unit was given " + Hex(unitSerial));
      if (s_.nextFree && proposed_ && unitSerial != *proposed_)
        Broke("(d) the unit holds " + std::to_string(unitSerial) + ", not the number proposed");
      if (!s_.nextFree && unitSerial != static_cast<std::uint32_t>(s_.typed))
        Broke("(d) the unit holds " + std::to_string(unitSerial) + ", not the number typed");
    }
  }

  void CheckSettingsFile() {
    const auto path = w_.dir.filePath(QStringLiteral("OrvLoader.reg")).toStdString();
    auto reopened = OpenSettingsFile(path);
    if (!reopened.ok()) {
      Broke("(f) the settings file does not open again: " + reopened.error().message);
      return;
    }
    auto& store = *reopened.value();
    for (std::string_view name :
         {kSettingNames.comPortUpd, kSettingNames.targetProcessorType,
          kSettingNames.loaderAdapterSelection, kSettingNames.assistModeInformationCounter,
          kSettingNames.delegateSerial, kSettingNames.centralSerial}) {
      if (store.ValueExists(name) && !store.ReadInteger(name).ok())
        Broke("(f) the setting " + std::string(name) + " no longer reads as a number");
    }
    auto source = store.ReadString(kSettingNames.sourceFile);
    if (!source.ok() || source.value().empty()) Broke("(f) the firmware path was lost");
    const Counters onDisk = ReadCounters(store);
    const Counters inUse = ReadCounters(*w_.store);
    if (onDisk.delegate != inUse.delegate || onDisk.central != inUse.central)
      Broke("(f) the counters on disk differ from those the window holds");
  }

  // The program ends: the window's destroy handler leaves both lines low.
  void Close() {
    w_.form->FormDestroy();
    if (w_.linesAtClose->has_value() && ((*w_.linesAtClose)->dtr || (*w_.linesAtClose)->rts))
      Broke("(c) DTR or RTS was on as the port closed at the program's end");
  }

  const Scenario& s_;
  const RunOptions& options_;
  RunReport report_;
  RealWindow w_;
  WireLog wire_;
  std::vector<sim::WireRecord> runWire_;  // the run's bytes, for the verbose log
  std::optional<FaultSchedule> faults_;
  std::optional<UnitReads> reads_;
  const FirmwareImage* image_ = nullptr;
  Counters countersBefore_;
  std::uint32_t unitSerialBefore_ = 0;
  QString statusBefore_;
  std::vector<bool> fired_;
  std::optional<Answer> stopAnswer_;
  std::optional<std::int64_t> proposed_;
  int prompts_ = 0;
  bool partialAfterProgramming_ = false;
  bool restartBegun_ = false;
  bool stopInReadBack_ = false;     // a Stop confirmed while the read-back ran
  bool partialInReadBack_ = false;  // 346 shown then
  bool writtenTold_ = false;        // 373 shown
};

}  // namespace

void KeepScenarioFoldersInMemory() {
  if (qEnvironmentVariableIsEmpty("TMPDIR") && ::access("/dev/shm", W_OK) == 0)
    qputenv("TMPDIR", "/dev/shm");
}

RunReport RunScenario(const Scenario& scenario, const RunOptions& options) {
  Run run(scenario, options);
  return run.Go();
}

}  // namespace orv::explore
