// The unit's line vanishing in the middle of a bootstrap load: the program
// drives a pseudo-terminal, a bridge on its far end carries the bytes to and
// from a simulated unit, and the bridge goes away at a chosen moment, as a
// USB adapter pulled from its socket does.
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/setting_names.h"
#include "load_fixture.h"
#include "pty_pair.h"

namespace orv::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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
// bytes have gone to the unit, then closes the far end.
class Bridge {
 public:
  Bridge(serial::testing::PtyPair& pty, std::shared_ptr<sim::RealTimeUnit> unit,
         std::size_t cutAfter)
      : pty_(pty), unit_(std::move(unit)), cutAfter_(cutAfter), thread_([this] { Run(); }) {}
  ~Bridge() {
    stop_ = true;
    thread_.join();
  }

  bool Cut() const { return cut_; }
  Clock::time_point CutAt() const { return cutAt_.load(); }

 private:
  void Run() {
    std::size_t toUnit = 0;
    while (!stop_) {
      // Taken off the terminal only as fast as the line carries it, as a
      // UART drains its queue: the program's write ends when the queue is empty.
      const std::uint32_t baud = Baud(pty_.Speed());
      pollfd p{pty_.master(), POLLIN, 0};
      if (unit_->SendDone() <= orv::SteadyClock().Now() && ::poll(&p, 1, 1) > 0 &&
          (p.revents & POLLIN)) {
        std::uint8_t buf[4];
        const ssize_t n = ::read(pty_.master(), buf, sizeof buf);
        if (n > 0) {
          const std::size_t take =
              std::min<std::size_t>(static_cast<std::size_t>(n), cutAfter_ - toUnit);
          unit_->Send(std::span<const std::uint8_t>(buf, take), baud);
          toUnit += take;
          if (toUnit >= cutAfter_) {
            cutAt_ = Clock::now();
            pty_.CloseMaster();
            cut_ = true;
            return;
          }
        }
      } else {
        std::this_thread::sleep_for(1ms);
      }
      const auto back = unit_->Receive(baud);
      if (!back.empty() && !pty_.Send(back)) return;
    }
  }

  serial::testing::PtyPair& pty_;
  std::shared_ptr<sim::RealTimeUnit> unit_;
  const std::size_t cutAfter_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::atomic<Clock::time_point> cutAt_{};
  std::thread thread_;
};

std::chrono::microseconds CpuTime() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

struct VanishCase {
  const char* name;
  std::size_t cutAfter;  // bytes the unit receives before the line goes
  LoadState expected;
};

class DeviceVanishes : public LoadRunTest, public ::testing::WithParamInterface<VanishCase> {};

TEST_P(DeviceVanishes, EndsTheLoadWithAFailureWithoutHangingOrSpinning) {
  const auto& p = GetParam();
  serial::testing::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  // A terminal's queue counts as empty once the far end has read it, so the
  // download's write ends before the unit has all of it and the echo wait
  // starts early: the small boot-loader's download still fits that wait.
  auto opened = sim::RealTimeUnit::Open("sim:delegate,cpu=A1,cable=null-modem,write-cycle-ms=1");
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  unit = std::move(opened).value();
  serial::SerialOptions options;
  options.port_names = [&](std::string_view) -> std::optional<std::string> {
    return pty.slave_name();
  };
  worker = std::make_unique<serial::serialcomm>(options);
  ASSERT_TRUE(worker->EnsurePortOpen(4)) << worker->LastOpenError().message;
  host = std::make_unique<ScriptedOperator>(*texts, SteadyClock());
  host->handsOn = unit;  // the terminal cannot tell the unit the operator's steps
  UseFirmware(sim::UnitKind::kDelegate, 210, 0xE180);
  LoadContext c = Context(256, true, false);

  const auto cpuBefore = CpuTime();
  const auto started = Clock::now();
  {
    Bridge bridge(pty, unit, p.cutAfter);
    RunBootstrapLoad(c);
    ASSERT_TRUE(bridge.Cut()) << "the load ended before the line went: state "
                              << int(run.loadState);
    const auto afterCut = Clock::now() - bridge.CutAt();
    // The longest wait of the run is the echo's 200 polls of 20 ms; prompts
    // answered by the scripted operator add their own pauses.
    EXPECT_LT(afterCut, 15s) << "the run went on too long after the line vanished";
  }
  const auto wall = Clock::now() - started;
  const auto cpu = CpuTime() - cpuBefore;
  // A worker spinning on a dead descriptor would use a whole core.
  EXPECT_LT(cpu, std::chrono::duration_cast<std::chrono::microseconds>(wall) / 2)
      << "cpu " << cpu.count() << " us in " << std::chrono::duration<double>(wall).count() << " s";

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
