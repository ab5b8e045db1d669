#include "sim/port_sim.h"

#include <gtest/gtest.h>

#include "clock/virtual_clock.h"
#include "sim/program_ports.h"
#include "sim/unit_options.h"

namespace orv::sim {
namespace {

using namespace std::chrono_literals;

// The unit keeps the time of the clock the port was opened with: here a
// virtual one, so every wait below passes at once.
TEST(SimPort, OpensByNameAndCarriesAnIdentificationExchange) {
  VirtualClock clock;
  EXPECT_EQ(OpenProgramPort("sim:printer", clock).status.code, serial::PortErrc::kInvalidName);
  auto opened = OpenProgramPort("sim:central,serial=4660", clock);
  ASSERT_TRUE(opened.status.ok()) << opened.status.message;
  serial::Port& port = *opened.port;
  EXPECT_TRUE(port.Capabilities().modem_lines);
  ASSERT_TRUE(port.SetLineSpeed(9600, true).ok());
  clock.SleepFor(SimUnit::kStartTime + 50ms);
  ASSERT_TRUE(port.ArmEvents(serial::kArmedEventMask).ok());

  auto request = ResidentFirmware::Frame(0, {0x05});
  ASSERT_TRUE(port.StartWrite(request).ok());
  EXPECT_EQ(port.PollWrite(nullptr), serial::WriteState::kPending);  // 7 ms on the line
  clock.SleepFor(10ms);
  EXPECT_EQ(port.PollWrite(nullptr), serial::WriteState::kComplete);

  std::vector<std::uint8_t> reply;
  for (int poll = 0; poll < 50 && reply.size() < 16; ++poll) {
    clock.SleepFor(10ms);
    if (port.PollEvents().state != serial::EventPoll::State::kFired) continue;
    for (auto r = port.ReadByte(); r.state == serial::ReadResult::State::kByte; r = port.ReadByte())
      reply.push_back(r.byte);
  }
  ASSERT_EQ(reply.size(), 16u);
  EXPECT_EQ((reply[3] << 8 | reply[4]), 4660);
  EXPECT_EQ(reply[8], 1);

  // At another speed the unit's bytes are garbage and never reach the queue.
  ASSERT_TRUE(port.SetLineSpeed(1200, true).ok());
  ASSERT_TRUE(port.StartWrite(request).ok());
  clock.SleepFor(100ms);
  EXPECT_EQ(port.ReadByte().state, serial::ReadResult::State::kEmpty);
  port.Close();
}

TEST(SimPort, TheNameChoosesTheClock) {
  EXPECT_TRUE(WantsVirtualClock("sim:delegate,cpu=A1,clock=virtual"));
  EXPECT_FALSE(WantsVirtualClock("sim:delegate,clock=real"));
  EXPECT_FALSE(WantsVirtualClock("sim:delegate"));
  EXPECT_FALSE(WantsVirtualClock("/dev/ttyS0"));
  EXPECT_FALSE(ParseUnitName("sim:delegate,clock=fast").ok());
}

}  // namespace
}  // namespace orv::sim
