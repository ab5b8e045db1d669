#include "scenario_run.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <type_traits>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/setting_names.h"
#include "sequences/serial_numbers.h"
#include "sequences/text_ids.h"
#include "serial/sercom.h"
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

int IdentifyLength(const std::string& unit) {
  for (const char* length : {"11", "13"})
    if (unit.find(std::string("identify=") + length) != std::string::npos) return std::stoi(length);
  return 16;
}

// Replies the boot-loader gives to one write of commands: a byte for each
// read and memory test, and one acknowledgement for a write block.
std::size_t BootLoaderReplies(std::span<const std::uint8_t> b) {
  std::size_t replies = 0;
  for (std::size_t i = 0; i + 1 < b.size();) {
    if (b[i] != 0x01) {
      ++i;
      continue;
    }
    switch (b[i + 1]) {
      case 0xFF:  // speed change
        i += 2;
        break;
      case 0x00:  // write block: its data run to the end of the write
        return replies + 1;
      case 0x01:  // memory test
      case 0x03:  // read byte
        ++replies;
        i += 3;
        break;
      default:  // set page
        i += 3;
        break;
    }
  }
  return replies;
}

// Tells the host's requests apart as the unit receives them (every request
// is one write of the host) and counts them by kind.
class Requests {
 public:
  explicit Requests(const Scenario& s)
      : operation_(s.operation), identifyLength_(IdentifyLength(s.unit)) {}

  struct Seen {
    Exchange exchange;
    std::uint32_t ordinal;
    Spot spot;
  };
  // None for a write that is no request of its own (a set page).
  std::optional<Seen> Take(std::span<const std::uint8_t> b, std::uint32_t baud,
                           std::uint64_t requestFirst, std::uint64_t replyFirst) {
    Spot spot{requestFirst, b.size(), replyFirst, 0, std::nullopt};
    const auto exchange = Classify(b, baud, spot);
    if (!exchange) return std::nullopt;
    if (*exchange == Exchange::Block || *exchange == Exchange::DirectBlock) ++blocks_;
    return Seen{*exchange, counts_[*exchange]++, spot};
  }
  // Write blocks of the programming loop and firmware blocks of the direct load so far.
  std::uint64_t blocks() const { return blocks_; }

 private:
  std::optional<Exchange> Classify(std::span<const std::uint8_t> b, std::uint32_t baud,
                                   Spot& spot) {
    if (baud < 4800) {  // the bootstrap's speed: the download, then the speed change
      if (b.size() > 100 && b[0] == 0xFF) {
        spot.replyLength = b.size() - 1;  // the lead byte is not echoed
        return Exchange::Download;
      }
      return Exchange::Contact;
    }
    if (b.size() >= serial::kFrameOverhead + 1 && b[0] == serial::kFrameStart && b[1] == b.size()) {
      spot.replyLength = serial::kUnitAckLength;
      spot.ackAt = 5;
      switch (b[5]) {
        case serial::UnitCommand::Identify:
          spot.replyLength = static_cast<std::size_t>(identifyLength_);
          spot.ackAt.reset();
          return operation_ == Operation::BootstrapLoad || IsUnitRead(operation_)
                     ? Exchange::RestartIdentify
                 : operation_ == Operation::DirectLoad ? Exchange::DirectIdentify
                                                       : Exchange::ConfigIdentify;
        case serial::UnitCommand::ResetParameters:
          return Exchange::ResetParameters;
        case serial::UnitCommand::WriteSerialNumber:
          return Exchange::SerialWrite;
        case serial::UnitCommand::WriteFirmwareBlock: {
          const unsigned offset = b.size() > 7 ? b[6] << 8 | b[7] : 0;
          return offset == serial::kFirmwareBlockStartOffset    ? Exchange::DirectStart
                 : offset == serial::kFirmwareBlockVerifyOffset ? Exchange::DirectVerify
                                                                : Exchange::DirectBlock;
        }
        case serial::UnitCommand::ReadDataChannel:
          spot.replyLength = serial::kReadDataChannelReplyLength;
          spot.ackAt.reset();
          return Exchange::ConfigRequest;
        default:
          return Exchange::ConfigRequest;
      }
    }
    spot.replyLength = BootLoaderReplies(b);
    // A read that never arms the boot-loader sends its page byte twice.
    if (b.size() >= 5 && b[0] == 0x01 && b[1] == 0x02 && b[2] == b[3] && b[4] == 0x01)
      return Exchange::ReadPage;
    if (b.size() >= 2 && b[0] == 0x01 && b[1] == 0x00) {
      spot.ackAt = 0;
      if (!unlockSeen_) {
        unlockSeen_ = true;
        return Exchange::UnlockBlock;
      }
      programming_ = true;
      return Exchange::Block;
    }
    if (!programming_) return Exchange::Contact;
    if (spot.replyLength > 0) return Exchange::ReadBackPage;
    return std::nullopt;
  }

  Operation operation_;
  int identifyLength_;
  bool unlockSeen_ = false;
  bool programming_ = false;
  std::map<Exchange, std::uint32_t> counts_;
  std::uint64_t blocks_ = 0;
};

// Switches the scenario's faults on and off: a fault at a byte position at
// the host bytes it chose, an aimed one at its request. The unit takes one
// pending byte action at a time, so the switch points run as a chain in byte
// order. Touched only under the unit's lock.
class FaultSchedule {
 public:
  explicit FaultSchedule(const Scenario& s)
      : spans_(s.faults), requests_(s), on_(s.faults.size()), started_(s.faults.size()) {
    for (std::size_t i = 0; i < spans_.size(); ++i) {
      if (spans_[i].aim) continue;
      pending_.push_back({spans_[i].from, i, true});
      if (spans_[i].length) pending_.push_back({spans_[i].from + spans_[i].length, i, false});
    }
  }

  void Arm(sim::SimUnit& u) {
    u.SetHostWriteWatch([this](sim::SimUnit& v, std::span<const std::uint8_t> bytes,
                               std::uint32_t baud,
                               sim::SimTime now) { OnWrite(v, bytes, baud, now); });
    Rearm(u);
  }

  const Requests& requests() const { return requests_; }
  // A read-back request or its reply went over a line that damages bytes.
  bool readBackOnDamagedLine() const { return readBackOnDamagedLine_; }
  // Where each aimed fault met its request, for the verbose log.
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  struct Point {
    std::uint64_t byte;
    std::size_t span;
    bool on;
  };

  const FaultKind& KindOf(std::size_t span) const { return FaultKinds()[spans_[span].kind]; }

  void Switch(sim::SimUnit& u, sim::SimTime now, std::size_t span, bool on) {
    const FaultSpan& f = spans_[span];
    on_[span] = on;
    KindOf(span).set(u, now, state_, f.rate, f.param, on, nullptr, 0);
  }

  void Apply(sim::SimUnit& u) {
    u.cable().to_unit().SetFaults(state_.toUnit);
    u.cable().to_host().SetFaults(state_.toHost);
  }

  void OnWrite(sim::SimUnit& u, std::span<const std::uint8_t> bytes, std::uint32_t baud,
               sim::SimTime now) {
    // A fault aimed at the request before ends with it, its reply included.
    for (std::size_t i = 0; i < spans_.size(); ++i)
      if (on_[i] && spans_[i].aim && spans_[i].aim->reach == Aim::Reach::Exchange)
        Switch(u, now, i, false);
    const auto seen =
        requests_.Take(bytes, baud, u.cable().to_unit().sent(), u.cable().to_host().sent());
    if (seen && seen->exchange == Exchange::ReadBackPage && LineDamages(seen->spot))
      readBackOnDamagedLine_ = true;
    for (std::size_t i = 0; seen && i < spans_.size(); ++i) {
      const FaultSpan& f = spans_[i];
      if (!f.aim || started_[i] || f.aim->exchange != seen->exchange ||
          f.aim->ordinal != seen->ordinal)
        continue;
      started_[i] = true;
      const FaultKind& kind = KindOf(i);
      const Spot& spot = seen->spot;
      notes_.push_back(
          std::string(kind.name) + " met " + Name(seen->exchange) + " #" +
          std::to_string(seen->ordinal) + " at host byte " + std::to_string(spot.requestFirst) +
          " (" + std::to_string(spot.requestLength) + " bytes; reply of " +
          std::to_string(spot.replyLength) + " from byte " + std::to_string(spot.replyFirst) + ")");
      if (kind.once) {
        const std::size_t length = kind.onReply ? spot.replyLength : spot.requestLength;
        if (length == 0) continue;
        const std::size_t position =
            f.aim->position == Position::First ? 0
            : f.aim->position == Position::Last
                ? length - 1
                : std::min<std::size_t>(static_cast<std::size_t>(f.aim->where * length),
                                        length - 1);
        kind.set(u, now, state_, f.rate, f.param, true, &spot, position);
        continue;
      }
      const std::uint64_t at =
          spot.requestFirst +
          std::min<std::uint64_t>(static_cast<std::uint64_t>(f.aim->where * spot.requestLength),
                                  spot.requestLength - 1);
      pending_.push_back({at, i, true});
      if (f.aim->reach == Aim::Reach::Bytes) pending_.push_back({at + f.length, i, false});
    }
    Apply(u);
    Rearm(u);
  }

  // Whether the faults now set can damage the request or its reply.
  bool LineDamages(const Spot& spot) const {
    auto damages = [](const sim::LineFaults& f, std::uint64_t from) {
      const auto ahead = [from](const auto& indices) {
        return std::any_of(indices.begin(), indices.end(), [from](const auto& i) {
          if constexpr (std::is_integral_v<std::decay_t<decltype(i)>>)
            return i >= from;
          else
            return i.first >= from;
        });
      };
      return f.bit_error_rate > 0 || f.drop_rate > 0 || f.noise_rate > 0 || ahead(f.noise_at) ||
             ahead(f.drop_at) || ahead(f.flip_at);
    };
    return damages(state_.toUnit, spot.requestFirst) || damages(state_.toHost, spot.replyFirst);
  }

  void Rearm(sim::SimUnit& u) {
    if (pending_.empty()) return u.AtHostByte(0, {});
    const auto first =
        std::min_element(pending_.begin(), pending_.end(),
                         [](const Point& a, const Point& b) { return a.byte < b.byte; });
    u.AtHostByte(first->byte, [this](sim::SimUnit& v, sim::SimTime now) {
      // Every point due by this byte, in the order they were set.
      const std::uint64_t byte = v.cable().to_unit().sent();
      std::vector<Point> due;
      std::erase_if(pending_, [&](const Point& p) {
        if (p.byte > byte) return false;
        due.push_back(p);
        return true;
      });
      std::stable_sort(due.begin(), due.end(),
                       [](const Point& a, const Point& b) { return a.byte < b.byte; });
      for (const Point& p : due) Switch(v, now, p.span, p.on);
      Apply(v);
      Rearm(v);
    });
  }

  std::vector<FaultSpan> spans_;
  Requests requests_;
  std::vector<bool> on_;
  std::vector<bool> started_;
  std::vector<Point> pending_;
  FaultState state_;
  std::vector<std::string> notes_;
  bool readBackOnDamagedLine_ = false;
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
      w_.unit->Control([this](sim::SimUnit&, sim::SimTime) {
        for (const std::string& note : faults_->notes())
          *options_.verbose << "fault: " << note << '\n';
      });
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
      faults_.emplace(s_);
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

  // Write blocks (or the direct load's firmware blocks) on the wire so far.
  std::uint64_t BlocksSent() const {
    std::uint64_t blocks = 0;
    w_.unit->Control([&](sim::SimUnit&, sim::SimTime) { blocks = faults_->requests().blocks(); });
    return blocks;
  }

  // The load's own restart has begun, told by the status window. A backup
  // before the load restarts the unit too, and shows the same texts, before
  // any block has gone out.
  bool LoadRestartShown() const { return StatusWindowAfterProgramming() && BlocksSent() > 0; }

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
      // A confirmed Stop: from here on at most the block under way may follow.
      if (*stopAnswer_ == Answer::Yes && !blocksAtStop_ && w_.sequences->Run().LoadRunning)
        w_.unit->Control(
            [this](sim::SimUnit&, sim::SimTime) { blocksAtStop_ = faults_->requests().blocks(); });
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
    if (id == text::kPartiallyLoaded && (restartBegun_ || LoadRestartShown()))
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
      restartBegun_ |= LoadRestartShown();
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
    // After a backup the status line names its file too.
    const bool toldWritten =
        status == writtenStatus || (s_.backupBeforeLoad && status.startsWith(writtenStatus + ' '));
    if (stopInReadBack_ && (!toldWritten || partialInReadBack_))
      Broke("(a) a Stop during the read-back ended '" + status.toStdString() + "'" +
            (partialInReadBack_ ? " after 346" : ""));
    if ((writtenTold_ || toldWritten) && !direct) {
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
    if (loadEnded || IsUnitRead(s_.operation)) {
      CheckLineIdle();
    } else if (s_.actions.empty() && s_.operation != Operation::BootstrapLoad &&
               s_.operation != Operation::DirectLoad) {
      CheckLineAfterIdentification();
    }

    // (d) The counters and the unit's number.
    CheckCounters(done, loadEnded, unitSerial);

    // (g) After a confirmed Stop at most the block under way reaches the wire.
    if (blocksAtStop_) {
      const std::uint64_t blocks = BlocksSent();
      if (blocks > *blocksAtStop_ + 1)
        Broke("(g) " + std::to_string(blocks - *blocksAtStop_) +
              " blocks went out after the Stop was confirmed");
    }

    // (h) A failed read-back names what the unit holds and what it was given.
    CheckVerifyFinding();

    // (f) The settings file reads whole.
    CheckSettingsFile();

    // (r) Reads of the unit, and the backup before a load.
    reads_->Check(status);
  }

  bool WeakCell() const { return s_.unit.find("weak-cell=") != std::string::npos; }

  bool HasFault(std::string_view name) const {
    for (const FaultSpan& f : s_.faults)
      if (FaultKinds()[f.kind].name == name) return true;
    return false;
  }
  // Bits inverted on the way to the unit, the framing intact.
  bool BitErrorsToUnit() const { return HasFault("ber-to-unit") || HasFault("flip-request"); }

  // What the programming loop gave the boot-loader for this address: the
  // image's byte, or below the load address in its page, the lead-in
  // blocks' repeat of the image's first bytes.
  std::optional<std::uint8_t> ProgrammedByte(std::uint32_t address) const {
    const std::uint32_t load = image_->LoadAddress();
    const auto content = image_->Content();
    if (address >= load && address - load < content.size()) return content[address - load];
    const std::uint32_t page = load & 0xFF00;
    const std::uint32_t block = s_.processor < 2 ? 16 : 64;  // the small or the large boot-loader
    if (address >= page && address < load) return content[(address - page) % block];
    return std::nullopt;
  }

  void CheckVerifyFinding() {
    const RunState& run = w_.sequences->Run();
    if (run.loadState != LoadState::VerifyFailed || !run.finding ||
        run.finding->kind != VerifyFinding::Kind::Byte)
      return;
    const VerifyFinding& found = *run.finding;
    char where[96];
    const auto memory = UnitMemory(found.address);
    if (memory.empty()) {
      std::snprintf(where, sizeof where,
                    "(h) the read-back names 0x%04X, where the unit has no memory", found.address);
      Broke(where);
    } else if (memory[0] != found.unitValue) {
      std::snprintf(where, sizeof where,
                    "(h) the read-back says the unit holds 0x%02X at 0x%04X; it holds 0x%02X",
                    found.unitValue, found.address, memory[0]);
      bool damagedLine = false;
      w_.unit->Control(
          [&](sim::SimUnit&, sim::SimTime) { damagedLine = faults_->readBackOnDamagedLine(); });
      // A cell whose write never completes reads as the write's data polling
      // shows it until the power goes, and not as it is left.
      if (HasFault("stuck-cell")) {
        Allowed(where, "a stuck cell reads otherwise while its write runs");
      } else if (damagedLine) {
        // Known: both reads of the page were damaged on the line, and the
        // second one's byte is told as the unit's. Telling a failed read-back
        // truthfully is another piece of work, not this explorer's.
        Allowed(where,
                "both reads of the page damaged on the line: the second read's byte is "
                "told as the unit's");
      } else {
        Broke(where);
      }
    }
    const auto given = ProgrammedByte(found.address);
    if (!given || *given != found.fileValue) {
      std::snprintf(where, sizeof where,
                    "(h) the read-back says the file holds 0x%02X at 0x%04X; it gave 0x%02X",
                    found.fileValue, found.address, given.value_or(0));
      Broke(where);
    }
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
    CheckSpeed(1200, "after the run");
  }

  // Identification leaves the line to the configuration pages' requests:
  // 9600 baud and DTR off, RTS on while the unit answers, off after message
  // 401. The requests of the pages do not touch it.
  void CheckLineAfterIdentification() {
    const auto lines = test::LinesOf(*w_.unit);
    if (lines.dtr) Broke("(c) DTR is on after identification");
    const bool failed = w_.Shown(text::kNoOrUnknownTarget);
    if (lines.rts == failed)
      Broke(std::string("(c) RTS is ") + (lines.rts ? "on" : "off") + " after " +
            (failed ? "a failed" : "a successful") + " identification");
    CheckSpeed(9600, "after identification");
  }

  // A byte sent now goes out at the speed the line was left at.
  void CheckSpeed(std::uint32_t baud, const std::string& when) {
    serial::serialcomm* worker = w_.serial->Worker();
    if (!worker || !w_.serial->PortOpen()) return;  // a port change closed it: nothing to probe
    wire_.Keep(true);
    runWire_ = wire_.Take();
    const std::uint8_t probe = 0x00;
    if (!worker->SendBytes(&probe, 1, serial::kNoTimeout, false)) {
      Broke("(c) a byte could not be sent " + when);
      return;
    }
    w_.unit->Control([](sim::SimUnit&, sim::SimTime) {});
    const auto records = wire_.Take();
    wire_.Keep(options_.verbose != nullptr);
    auto sent = std::find_if(records.rbegin(), records.rend(), [](const sim::WireRecord& r) {
      return r.direction == sim::Direction::kToUnit;
    });
    if (sent == records.rend())
      Broke("(c) the byte sent " + when + " never reached the wire");
    else if (sent->baud != baud)
      Broke("(c) the line runs at " + std::to_string(sent->baud) + " baud " + when);
  }

  // The numbers the production record names as taken and not given.
  std::vector<std::uint32_t> RecordedUnused() const {
    std::vector<std::uint32_t> unused;
    std::ifstream in(w_.recordFile);
    for (std::string line; std::getline(in, line);) {
      const auto entry = nlohmann::json::parse(line, nullptr, false);
      if (entry.is_object() && entry.contains("unusedSerial"))
        unused.push_back(entry["unusedSerial"].get<std::uint32_t>());
    }
    return unused;
  }

  // A counter moves only for a number the unit holds or the record names as
  // not given (the unit could not say whether it took it), to a number not
  // given before; 0, 0xFFFFFE and numbers past 24 bits are never given.
  void CheckCounters(bool done, bool loadEnded, std::uint32_t unitSerial) {
    const Counters after = ReadCounters(*w_.store);
    const bool central = s_.fileKind == UnitKind::kCentral;
    const bool serialOp = s_.operation == Operation::SerialAssignment;
    const std::vector<std::uint32_t> unused = RecordedUnused();
    // The configuration page's request damaged on its way by two flipped
    // bits that cancel in the frame's one-byte sum: the unit stores the
    // damaged number and acknowledges it as it would the one sent, and the
    // page takes the acknowledgement as it stands.
    const auto unitHoldsOther = [&](const std::string& what) {
      if (serialOp && BitErrorsToUnit())
        Allowed(what, "a damaged number the frame's sum cannot see is acknowledged");
      else
        Broke(what);
    };
    auto given = [&](std::int32_t number, const char* counter) {
      if (number == 0 || number == 0xFFFFFE || number > 0xFFFFFF || number < 0)
        Broke(std::string("(d) the ") + counter + " counter gave out " + Hex(number));
      const auto n = static_cast<std::uint32_t>(number);
      if (n != unitSerial && std::find(unused.begin(), unused.end(), n) == unused.end())
        unitHoldsOther(std::string("(d) the ") + counter + " counter moved to " +
                       std::to_string(number) + " but the unit holds " +
                       std::to_string(unitSerial));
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
      // Every number the counter moved past is in the unit, or is one never
      // given (0xFFFFFE, which reads as no number).
      const std::int64_t last = before.value_or(kSerialCounterStartForLoadRun);
      if (*now <= last || *now - last > 2) {
        Broke(std::string("(d) the ") + name + " counter went from " + CounterText(before) +
              " to " + std::to_string(*now));
      } else {
        for (std::int64_t n = last + 1; n < *now; ++n)
          if (GivableSerialNumber(static_cast<std::uint32_t>(n)))
            Broke(std::string("(d) the ") + name + " counter moved past " + std::to_string(n) +
                  ", which no unit holds");
      }
      given(*now, name);
    }
    // A load gives a number only to a unit that has none.
    const bool hadNone =
        unitSerialBefore_ == kNoSerialNumber || unitSerialBefore_ == kUnsetSerialNumber;
    if (!serialOp && !hadNone && unitSerial != unitSerialBefore_)
      Broke("(d) the unit's number " + Hex(unitSerialBefore_) + " became " + Hex(unitSerial));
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
        unitHoldsOther("(d) the unit holds " + std::to_string(unitSerial) +
                       ", not the number proposed");
      if (!s_.nextFree && unitSerial != static_cast<std::uint32_t>(s_.typed))
        unitHoldsOther("(d) the unit holds " + std::to_string(unitSerial) +
                       ", not the number typed");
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
    w_.unit->Control([](sim::SimUnit& u, sim::SimTime) {
      u.SetHostWriteWatch({});
      u.AtHostByte(0, {});
    });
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
  std::optional<std::uint64_t> blocksAtStop_;  // blocks on the wire when a Stop was confirmed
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
