// The real-time runner keeps simulated time with the wall clock and hands
// bytes across threads; the free-running mode races ahead of it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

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
  auto chip = std::make_unique<hc11::Chip>(Processor::kA1, hc11::BootMode::special_test);
  std::copy(kEcho.begin(), kEcho.end(), chip->ram().begin());
  chip->write(0x102B, 0x30);
  chip->write(0x102D, hc11::sccr2::TE | hc11::sccr2::RE);
  chip->cpu().start_at(0);
  return chip;
}

TEST(RealTimeRunner, KeepsPaceWithTheWallClockAndEchoes) {
  auto chip = echo_unit();
  RealTimeRunner runner(*chip, RealTimeRunner::Pace::real_time, 9600);
  runner.start();
  auto wall0 = std::chrono::steady_clock::now();
  const std::vector<std::uint8_t> sent = {0x01, 0x02, 0xFF};
  runner.send(sent);
  std::vector<std::uint8_t> got;
  while (got.size() < sent.size() && runner.wait_received(500ms)) {
    for (const LineByte& b : runner.take_received()) got.push_back(b.value);
  }
  EXPECT_EQ(got, sent);
  std::this_thread::sleep_for(200ms);
  SimTime sim = runner.sim_now();
  auto wall = std::chrono::steady_clock::now() - wall0;
  runner.stop();
  EXPECT_GT(sim, wall - 60ms);
  EXPECT_LT(sim, wall + 60ms);
}

TEST(RealTimeRunner, CallRunsOnTheEmulatorThread) {
  auto chip = echo_unit();
  RealTimeRunner runner(*chip, RealTimeRunner::Pace::free_running, 9600);
  runner.start();
  const std::vector<std::uint8_t> sent = {0x10, 0x20};
  runner.send(sent);
  std::vector<std::uint8_t> got;
  while (got.size() < sent.size() && runner.wait_received(2000ms)) {
    for (const LineByte& b : runner.take_received()) got.push_back(b.value);
  }
  EXPECT_EQ(got, sent);
  std::uint64_t first = 0, second = 0;
  runner.call([&](hc11::Chip& c) { first = c.cycles(); });
  std::this_thread::sleep_for(20ms);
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
