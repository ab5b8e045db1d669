// The fault matrix: every fault the simulated units can inject, switched on
// as a load run reaches one of its phases and off as it leaves it, for both
// bootstrap loads and the direct load. Whatever the fault does, the run must
// end within the waits of its sequence, report a failure unless the unit
// holds the image byte for byte, leave the line at 1200 baud with DTR and
// RTS off, and move the serial counter only for a number the unit took.
// Rows of units that run whatever they hold show that the read-back, not the
// unit's own check, keeps a damaged image from ending "Loading done!".
// The loads run on a virtual clock: every wait of the sequence is kept, in
// simulated time, and a whole cell takes a fraction of a second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/setting_names.h"
#include "fault_matrix.h"
#include "load_fixture.h"
#include "serial/sercom.h"

namespace orv::testing {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

// 7424 bytes: the smallest image either load takes (a central unit of
// version 0.94 to 1.09 holds this memory model).
constexpr std::uint32_t kImageLoad = sim::kDelegateLoadSmall;
// In the image's first page, so the first block written while it is stuck
// fails; a central unit writes nothing to its EEPROM during a direct load.
constexpr std::uint16_t kStuckCellDelegate = 0xE308;
constexpr std::uint16_t kStuckCellCentral = 0x8008;
// In the middle of a page of the large boot-loader, whose poll watches the
// page's last byte; the image has bit 0 clear there, an erased cell keeps it set.
constexpr std::uint16_t kWeakCellDelegate = 0xE9A1;
constexpr std::uint16_t kWeakCellCentral = 0x8009;

constexpr double kLowBitErrorRate = 1e-5;   // a damaged byte in two of three programmings
constexpr double kHighBitErrorRate = 1e-2;  // about one byte in thirteen damaged
constexpr double kDropRate = 0.05;

void Switch(sim::SimUnit& u, sim::SimTime now, Fault fault, bool on) {
  sim::LineFaults line;
  switch (fault) {
    case Fault::LowBitErrors:
      line.bit_error_rate = on ? kLowBitErrorRate : 0.0;
      break;
    case Fault::HighBitErrors:
      line.bit_error_rate = on ? kHighBitErrorRate : 0.0;
      break;
    case Fault::DroppedBytes:
      line.drop_rate = on ? kDropRate : 0.0;
      break;
    case Fault::Mute:
      u.SetMute(on);
      return;
    case Fault::StuckCell: {
      const std::uint16_t cell =
          u.kind() == sim::UnitKind::kCentral ? kStuckCellCentral : kStuckCellDelegate;
      u.eeprom().SetStuckCell(on ? std::optional<std::uint32_t>(cell - u.eeprom_base())
                                 : std::nullopt);
      return;
    }
    case Fault::WeakCell: {
      const std::uint16_t cell =
          u.kind() == sim::UnitKind::kCentral ? kWeakCellCentral : kWeakCellDelegate;
      u.eeprom().SetWeakCell(on ? std::optional<std::uint32_t>(cell - u.eeprom_base())
                                : std::nullopt);
      return;
    }
    case Fault::PowerLoss:
      // The power comes back only as the cable or the operator brings it.
      if (on) u.LosePowerAt(now);
      return;
  }
  u.cable().to_unit().SetFaults(line);
  u.cable().to_host().SetFaults(line);
}

// Switches the cell's fault on and off as the run passes its window. Its
// state is touched only under the unit's lock: from the run's phase calls
// and from the unit's host-byte actions, which run on the serial worker.
class Injector {
 public:
  Injector(sim::RealTimeUnit& unit, Fault fault, WindowBounds bounds)
      : unit_(unit), fault_(fault), bounds_(bounds) {}
  ~Injector() {
    unit_.Control([](sim::SimUnit& u, sim::SimTime) { u.AtHostByte(0, {}); });
  }

  void OnPhase(LoadPhase phase) {
    unit_.Control([&](sim::SimUnit& u, sim::SimTime now) {
      if (phase == bounds_.phase && state_ == State::Waiting) {
        state_ = State::Armed;
        if (!bounds_.skip) return On(u, now);
        const std::uint64_t start = u.cable().to_unit().sent() + *bounds_.skip;
        u.AtHostByte(start, [this, start](sim::SimUnit& v, sim::SimTime at) {
          On(v, at);
          if (bounds_.length)
            v.AtHostByte(start + *bounds_.length,
                         [this](sim::SimUnit& w, sim::SimTime end) { Off(w, end); });
        });
      } else if (phase != bounds_.phase && state_ == State::Armed) {
        state_ = State::Closed;
        u.AtHostByte(0, {});
        if (on_) Off(u, now);
      }
    });
  }

  bool opened() {
    bool opened = false;
    unit_.Control([&](sim::SimUnit&, sim::SimTime) { opened = opened_; });
    return opened;
  }

 private:
  enum class State { Waiting, Armed, Closed };

  void On(sim::SimUnit& u, sim::SimTime now) {
    Switch(u, now, fault_, true);
    on_ = opened_ = true;
  }
  void Off(sim::SimUnit& u, sim::SimTime now) {
    Switch(u, now, fault_, false);
    on_ = false;
  }

  sim::RealTimeUnit& unit_;
  const Fault fault_;
  const WindowBounds bounds_;
  State state_ = State::Waiting;
  bool on_ = false;
  bool opened_ = false;
};

// Ends the program when a run outlasts its bound by far in simulated time,
// or waits for something that can never come, naming the cell instead of
// holding the test until the driver's time-out.
void WatchSimulatedTime(VirtualClock& clock, Clock::Instant limit, const std::string& what) {
  clock.SetWatchdog(limit, [what](std::string_view why) {
    std::fprintf(stderr, "%s: %.*s\n", what.c_str(), static_cast<int>(why.size()), why.data());
    std::abort();
  });
}

Seconds OnTheWire(std::size_t bytes, unsigned baud) {
  return Seconds(bytes * 10.0 / baud);
}

// The longest a run may take, from the waits of its sequence: its fixed
// pauses, its bytes on the wire, five polls for every reply that comes (one
// or two are usual), the whole wait for the one missing reply that ends a
// failed run, and ten seconds for everything else.
Seconds WallBound(const RowPlan& row, const FirmwareImage& image) {
  const Seconds poll = serial::kReplyPollInterval;
  constexpr int kPollsPerReply = 5;
  constexpr std::size_t kAck = serial::kUnitAckLength;
  Seconds bound = 10s;
  if (row.row == MatrixRow::DirectLoad) {
    const std::size_t frame = serial::kFrameOverhead + 3 + serial::kFirmwareBlockBytes;
    // The start request, the blocks with the check word, the verify request.
    const std::size_t requests = (image.MemorySize() + 2 + 15) / 16 + 2;
    bound += 1024ms + 1024ms;  // the line settles; the central unit checks the image
    bound += OnTheWire(7 + 16, 9600) + serial::kReplyPolls * poll;  // identify
    bound += requests * (OnTheWire(frame + kAck, 9600) + kPollsPerReply * poll);
    return bound + serial::kReplyPolls * poll;
  }
  const unsigned block = BootLoaderBlockSize(row.loaderSize);
  const std::size_t blocks = image.MemorySize() / block;
  bound += 1024ms + 1024ms + OnTheWire(row.loaderSize + 1u, 1200) + 200 * poll;  // download, echo
  bound += 50ms + 200ms + 4 * 100ms;                                             // contact
  bound += blocks * (OnTheWire(2 + block + 1, 9600) + kPollsPerReply * poll) + 50 * poll;
  // The read-back: three bytes a byte and a set page a page, every page
  // perhaps twice, and the reply wait of each.
  const std::size_t programmed = blocks * block + (image.LoadAddress() & 0xFF);
  const std::size_t pages = programmed / 256 + 2;
  bound += 2 * (OnTheWire(3 * programmed + 3 * pages, 9600) + pages * 11 * poll);
  bound += row.adapter ? Seconds(2s + 4s) : Seconds(800ms);  // restart: adapter or operator
  bound += 200 * poll + 1024ms + 200 * poll;                 // identify, serial number
  return bound;
}

// One cell: a unit, a worker, an operator and a clock of its own; a broken
// invariant is reported as a failure naming the cell.
class CellRun : public LoadRig {
 public:
  explicit CellRun(const Cell& cell) : cell_(cell), row_(PlanOf(cell.row)) {}

  const Cell& cell() const { return cell_; }

  void Attach() {
    Prepare("matrix-" + CellName(cell_));
    AttachUnit(row_.unit);
    UseFirmware(sim::UnitKind::kDelegate, 210, kImageLoad);
    if (!unit || !image) return;
    injector_.emplace(*unit, cell_.fault,
                      Bounds(cell_.window, BootLoaderBlockSize(row_.loaderSize)));
    host->onPhase = [this](LoadPhase phase) { injector_->OnPhase(phase); };
  }

  CellResult Run() {
    CellResult result;
    if (!injector_) {
      ADD_FAILURE() << CellName(cell_) << ": the unit could not be attached";
      return result;
    }
    const bool direct = cell_.row == MatrixRow::DirectLoad;
    LoadContext c = Context(row_.loaderSize, true, row_.adapter);
    const Seconds bound = WallBound(row_, *image);
    const auto started = clock->Now();
    WatchSimulatedTime(*virtualClock,
                       started + std::chrono::duration_cast<Clock::Instant>(bound + 60s),
                       CellName(cell_));
    const LoadOutcome outcome = direct ? RunDirectLoad(c) : RunBootstrapLoad(c);
    const Seconds wall = clock->Now() - started;
    result.seconds = wall.count();
    result.opened = injector_->opened();
    const bool done = outcome.done();
    result.outcome = outcome.TextId();

    std::vector<std::string> wrong;
    if (LastStatusLine() != outcome.StatusText(Text(result.outcome)))
      wrong.push_back("the status line reads '" + LastStatusLine() + "'");
    const std::vector<std::uint8_t> wanted(image->Content().begin(), image->Content().end());
    if (done && (direct ? HeldImage() : UnitMemory()) != wanted)
      wrong.push_back("the run reported success, but the unit does not hold the image");
    if (wall > bound) {
      wrong.push_back("the run took " + std::to_string(wall.count()) + " s, its waits allow " +
                      std::to_string(bound.count()) + " s");
    }
    for (std::string& what : LineLeftWrong()) wrong.push_back(std::move(what));
    CheckCounters(outcome, direct, wrong);

    for (const std::string& what : wrong) ADD_FAILURE() << CellName(cell_) << ": " << what;
    result.kept = wrong.empty();
    return result;
  }

 private:
  // The delegate firmware a central unit holds.
  std::vector<std::uint8_t> HeldImage() {
    std::vector<std::uint8_t> held;
    unit->Control([&](sim::SimUnit& u, sim::SimTime) { held = u.settings().delegate_image; });
    return held;
  }

  // A counter that moved names the number the unit took: the unit answers a
  // serial number write with its acknowledgement as it stores the number.
  void CheckCounters(const LoadOutcome& outcome, bool direct, std::vector<std::string>& wrong) {
    const bool done = outcome.done();
    if (settings->ValueExists(kSettingNames.centralSerial))
      wrong.push_back("the central units' counter moved");
    const auto counter = settings->ReadInteger(kSettingNames.delegateSerial);
    const std::uint32_t serial = UnitSerial();
    const std::uint32_t next = kSerialCounterStartForLoadRun + 1;
    if (direct) {
      if (counter.ok()) wrong.push_back("a direct load moved the delegate units' counter");
    } else if (counter.ok() && *counter == kSerialCounterStartForLoadRun && !done) {
      // No number went out: none was sent, or the unit said it holds none
      // and the number went back to the counter.
    } else if (counter.ok()) {
      // The counter moved to one number: the unit holds it, or the run
      // recorded it as not given (the unit could not say whether it took it).
      const bool accounted = serial == next || outcome.unusedSerial == next;
      if (*counter != next || !accounted) {
        wrong.push_back("the counter moved to " + std::to_string(*counter) +
                        " while the unit holds " + std::to_string(serial));
      }
      if (done && host->finalSerial != serial) wrong.push_back("the run reported another number");
    } else if (done) {
      wrong.push_back("a new unit left a successful load without a number");
    }
  }

  const Cell cell_;
  const RowPlan& row_;
  std::optional<Injector> injector_;
};

class FaultMatrix : public ::testing::TestWithParam<MatrixLine> {};

TEST_P(FaultMatrix, EveryFaultEndsInTimeReportsHonestlyAndRestoresTheLine) {
  for (Fault fault : MatrixFaults()) {
    CellRun cell({GetParam().row, GetParam().window, fault});
    cell.Attach();
    RecordResult(cell.cell(), cell.Run());
    cell.Release();
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, FaultMatrix, ::testing::ValuesIn(AllLines()),
                         [](const auto& info) { return LineName(info.param); });

}  // namespace
}  // namespace orv::testing
