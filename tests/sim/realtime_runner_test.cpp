// The runner keeps simulated time with its clock and hands bytes across
// threads; the free-running mode races ahead of it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "clock/virtual_clock.h"
#include "sim/realtime_runner.h"

namespace orv::sim {
namespace {

using namespace std::chrono_literals;

// Echoes every byte received back, polling SCSR as the boot-loaders do.
const std::vector<std::uint8_t> kEcho = {
    0xB6, 0x10, 0x2E,  // loop: LDAA SCSR
    0x84, 0x20,        // ANDA #$20
    0x27, 0xF9,        // BEQ loop
    0xB6, 0x10, 0x2F,  // LDAA SCDR
    0xB7, 0x10, 0x2F,  // STAA SCDR
    0x20, 0xF1,        // BRA loop
};

std::unique_ptr<hc11::Chip> echo_unit() {
  auto chip = std::make_unique<hc11::Chip>(hc11::CpuType::a1, hc11::BootMode::special_test);
  std::copy(kEcho.begin(), kEcho.end(), chip->ram().begin());
  chip->write(0x102B, 0x30);
  chip->write(0x102D, hc11::sccr2::TE | hc11::sccr2::RE);
  chip->cpu().start_at(0);
  return chip;
}

// On a virtual clock, so that the pace is measured without a busy machine's
// stalls: the unit's time follows the clock's to within one of the runner's
// quarter-millisecond slices.
TEST(RealTimeRunner, KeepsPaceWithItsClockAndEchoes) {
  VirtualClock clock;
  ClockParticipant host(clock);
  auto chip = echo_unit();
  RealTimeRunner runner(*chip, RealTimeRunner::Pace::real_time, 9600, clock);
  const auto started = clock.Now();
  const SimTime simStarted = chip->now();
  runner.start();
  const std::vector<std::uint8_t> sent = {0x01, 0x02, 0xFF};
  runner.send(sent);
  std::vector<std::uint8_t> got;
  // Three bytes there and back at 9600 baud take about 6 ms on the line.
  for (int ms = 0; ms < 50 && got.size() < sent.size(); ++ms) {
    clock.SleepFor(1ms);
    for (const LineByte& b : runner.take_received()) got.push_back(b.value);
  }
  EXPECT_EQ(got, sent);
  clock.SleepFor(200ms);
  const SimTime unitTime = runner.sim_now() - simStarted;
  const auto clockTime = clock.Now() - started;
  runner.stop();
  EXPECT_GT(unitTime, clockTime - 1ms);
  EXPECT_LT(unitTime, clockTime + 1ms);
}

TEST(RealTimeRunner, CallRunsOnTheEmulatorThread) {
  auto chip = echo_unit();
  RealTimeRunner runner(*chip, RealTimeRunner::Pace::free_running, 9600);
  runner.start();
  const std::vector<std::uint8_t> sent = {0x10, 0x20};
  runner.send(sent);
  std::vector<std::uint8_t> got;
  // Running free, the unit echoes within microseconds; the limit only keeps
  // a runner that never answers from hanging the test.
  while (got.size() < sent.size() && runner.wait_received(30s)) {
    for (const LineByte& b : runner.take_received()) got.push_back(b.value);
  }
  EXPECT_EQ(got, sent);
  std::uint64_t first = 0, second = 0;
  runner.call([&](hc11::Chip& c) { first = c.cycles(); });
  const SimTime after = runner.sim_now();
  while (runner.sim_now() <= after) std::this_thread::yield();  // the unit has run on
  runner.call([&](hc11::Chip& c) {
    second = c.cycles();
    c.ram()[0x80] = 0xAB;  // safe here: the runner is between steps
  });
  runner.stop();
  EXPECT_GT(second, first);
  EXPECT_EQ(chip->ram()[0x80], 0xAB);
}

}  // namespace
}  // namespace orv::sim
