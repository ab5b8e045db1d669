// The unit's line vanishing in the middle of a bootstrap load: the program
// drives a pseudo-terminal, a bridge on its far end carries the bytes to and
// from a simulated unit, and the bridge goes away at a chosen moment, as a
// USB adapter pulled from its socket does. Everything keeps one virtual
// clock: the worker, the sequence, the unit and the bridge take turns, and
// the pair hands every byte over before the side that wrote it goes on
// (tests/serial/pty_pair.h), so the cut falls at the same point of the load
// on every run, however busy the machine.
#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/setting_names.h"
#include "load_fixture.h"
#include "pty_pair.h"
#include "settled_pty_port.h"

namespace orv::testing {
namespace {

using namespace std::chrono_literals;

std::uint32_t Baud(speed_t speed) {
  switch (speed) {
    case B1200:
      return 1200;
    case B9600:
      return 9600;
    default:
      return 0;
  }
}

// Copies bytes between the terminal's far end and the unit until `cutAfter`
// bytes have gone to the unit, then closes the far end. It takes part in
// the clock from its construction, one step of the line each millisecond.
class Bridge {
 public:
  Bridge(serial::testing::PtyPair& pty, std::shared_ptr<sim::RealTimeUnit> unit,
         std::size_t cutAfter)
      : pty_(pty), unit_(std::move(unit)), clock_(unit_->clock()), cutAfter_(cutAfter) {
    const Clock::Reservation place = clock_.Reserve();
    thread_ = std::thread([this, place] {
      clock_.Claim(place);
      Run();
      clock_.Leave();
    });
  }
  ~Bridge() {
    // A bridge that has cut the line needs no more turns: joined outside the
    // clock, the idle worker would run time on at full speed meanwhile.
    if (cut_) {
      thread_.join();
      return;
    }
    stop_ = true;
    clock_.Outside([this] { thread_.join(); });
  }

  bool Cut() const { return cut_; }
  Clock::Instant CutAt() const { return cutAt_.load(); }

 private:
  void Run() {
    std::size_t toUnit = 0;
    while (!stop_) {
      // Taken off the terminal only as fast as the line carries it, as a
      // UART drains its queue.
      const std::uint32_t baud = Baud(pty_.Speed());
      if (unit_->SendDone() <= clock_.Now()) {
        std::uint8_t buf[4];
        const ssize_t n = ::read(pty_.master(), buf, sizeof buf);
        if (n > 0) {
          const std::size_t take =
              std::min<std::size_t>(static_cast<std::size_t>(n), cutAfter_ - toUnit);
          unit_->Send(std::span<const std::uint8_t>(buf, take), baud);
          toUnit += take;
          if (toUnit >= cutAfter_) {
            cutAt_ = clock_.Now();
            pty_.CloseMaster();
            cut_ = true;
            return;
          }
        }
      }
      const auto back = unit_->Receive(baud);
      if (!back.empty() && !pty_.Send(back)) return;
      clock_.SleepFor(1ms);
    }
  }

  serial::testing::PtyPair& pty_;
  std::shared_ptr<sim::RealTimeUnit> unit_;
  Clock& clock_;
  const std::size_t cutAfter_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::atomic<Clock::Instant> cutAt_{};
  std::thread thread_;
};

struct VanishCase {
  const char* name;
  std::size_t cutAfter;  // bytes the unit receives before the line goes
  LoadState expected;
};

class DeviceVanishes : public LoadRunTest, public ::testing::WithParamInterface<VanishCase> {};

// A thread that spun on the dead descriptor instead of waiting would hold
// the virtual clock still: the run would never end, and the test would run
// into the driver's time-out.
TEST_P(DeviceVanishes, EndsTheLoadWithAFailureWithoutHangingOrSpinning) {
  const auto& p = GetParam();
  serial::testing::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  virtualClock = std::make_unique<VirtualClock>();
  clock = virtualClock.get();
  // A run that waits for ever, or far longer than its waits allow, ends the
  // test with the reason instead of holding it until the driver's time-out.
  virtualClock->SetWatchdog(10min, [](std::string_view why) {
    std::fprintf(stderr, "the load after the line vanished: %.*s\n", static_cast<int>(why.size()),
                 why.data());
    std::abort();
  });
  auto opened =
      sim::RealTimeUnit::Open("sim:delegate,cpu=A1,cable=null-modem,write-cycle-ms=1", *clock);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  unit = std::move(opened).value();
  serial::SerialOptions options;
  options.port_names = [&](std::string_view) -> std::optional<std::string> {
    return pty.slave_name();
  };
  options.open_port = serial::testing::SettledPortOpener(pty);
  options.clock = clock;
  worker = std::make_unique<serial::serialcomm>(options);
  ASSERT_TRUE(worker->EnsurePortOpen(4)) << worker->LastOpenError().message;
  host = std::make_unique<ScriptedOperator>(*texts, *clock);
  host->handsOn = unit;  // the terminal cannot tell the unit the operator's steps
  UseFirmware(sim::UnitKind::kDelegate, 210, 0xE180);
  LoadContext c = Context(256, true, false);

  {
    Bridge bridge(pty, unit, p.cutAfter);
    RunBootstrapLoad(c);
    ASSERT_TRUE(bridge.Cut()) << "the load ended before the line went: state "
                              << int(run.loadState);
    // The longest wait of the run is the echo's 200 polls of 20 ms; prompts
    // answered by the scripted operator add their own pauses.
    EXPECT_LT(clock->Now() - bridge.CutAt(), 15s)
        << "the run went on too long after the line vanished";
  }

  EXPECT_EQ(run.loadState, p.expected);
  EXPECT_NE(LastStatusLine(), Text(text::kLoadingDone));
  EXPECT_EQ(LastStatusLine(), Text(LoadOutcomeTextId(run.loadState)));
  EXPECT_TRUE(worker->PortLost());
  EXPECT_FALSE(settings->ValueExists(kSettingNames.delegateSerial));
  EXPECT_FALSE(run.LoadRunning);
  EXPECT_FALSE(run.AbortRequested);
  ASSERT_FALSE(host->runControls.empty());
  EXPECT_FALSE(host->runControls.back());
  EXPECT_EQ(host->startButton, texts->FetchText(text::kStart));
}

// The download is 257 bytes; the contact exchange and the unlock block
// follow, then 7808 image bytes in write blocks.
INSTANTIATE_TEST_SUITE_P(BootstrapLoad, DeviceVanishes,
                         ::testing::Values(VanishCase{"DuringTheDownload", 100, LoadState::NoEcho},
                                           VanishCase{"DuringProgramming", 1500,
                                                      LoadState::WriteFailed}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::testing
