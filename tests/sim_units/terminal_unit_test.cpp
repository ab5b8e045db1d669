// The unit behind a terminal line (orv_unit's): the host's bytes go out at
// the terminal's speed, and what comes back is what a receiver at that speed
// samples. On a virtual clock.
#include "sim/terminal_unit.h"

#include <gtest/gtest.h>

#include "clock/virtual_clock.h"

namespace orv::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

class TerminalUnitTest : public ::testing::Test {
 protected:
  // The host sends at one speed and listens at another for half a second.
  Bytes Exchange(std::uint32_t sendBaud, std::uint32_t listenBaud) {
    terminal.FromHost(ResidentFirmware::Frame(0, {0x05}), sendBaud);  // Identify
    Bytes got;
    for (int pass = 0; pass < 500; ++pass) {
      clock.SleepFor(1ms);
      const auto bytes = terminal.ToHost(listenBaud);
      got.insert(got.end(), bytes.begin(), bytes.end());
    }
    return got;
  }

  VirtualClock clock;
  ClockParticipant taking_part{clock};
  TerminalUnit terminal{
      RealTimeUnit::Open("sim:central,cable=null-modem,serial=77", clock).value()};
};

TEST_F(TerminalUnitTest, AnswersAtItsOwnSpeedAndGarblesAtAnother) {
  clock.SleepFor(SimUnit::kStartTime);
  const Bytes reply = Exchange(9600, 9600);
  ASSERT_EQ(reply.size(), 16u);
  EXPECT_EQ(reply[4], 77);
  // Heard at 1200 baud, the same reply is garbage: other bytes, fewer of them.
  const Bytes garbled = Exchange(9600, 1200);
  EXPECT_FALSE(garbled.empty());
  EXPECT_LT(garbled.size(), reply.size());
  EXPECT_NE(garbled, Bytes(reply.begin(), reply.begin() + static_cast<long>(garbled.size())));
  // A request at the wrong speed is not understood at all.
  EXPECT_TRUE(Exchange(1200, 9600).empty());
}

TEST_F(TerminalUnitTest, TakesTheOperatorsSteps) {
  EXPECT_FALSE(terminal.Started());
  clock.SleepFor(SimUnit::kStartTime);
  EXPECT_TRUE(terminal.Started());
  terminal.PowerOff();
  EXPECT_TRUE(Exchange(9600, 9600).empty());
  terminal.PowerOn();
  EXPECT_FALSE(terminal.Started());
  clock.SleepFor(SimUnit::kStartTime);
  EXPECT_TRUE(terminal.Started());
  EXPECT_EQ(Exchange(9600, 9600).size(), 16u);
  // Started holding SELECT, it runs the bootstrap: the firmware is silent.
  terminal.PowerOff();
  terminal.PowerOnHoldingSelect();
  EXPECT_TRUE(Exchange(9600, 9600).empty());
}

}  // namespace
}  // namespace orv::sim
