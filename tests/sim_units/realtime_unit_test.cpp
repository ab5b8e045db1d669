#include "sim/realtime_unit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "clock/virtual_clock.h"

namespace orv::sim {
namespace {

using namespace std::chrono_literals;

// The identification of a host: RTS on, then Identify and wait for the
// reply, the unit kept in step with the host's clock (a virtual one here;
// the same code keeps step with the steady clock on a bench).
TEST(RealTimeUnit, AnswersIdentifyInStepWithItsClockAndLogsTheWire) {
  auto log_path = std::filesystem::temp_directory_path() / "orv_wire_log.txt";
  VirtualClock clock;
  ClockParticipant host(clock);
  auto unit = RealTimeUnit::Open("sim:delegate,serial=123,log=" + log_path.string(), clock);
  ASSERT_TRUE(unit) << unit.error().message;
  auto& u = *unit.value();
  u.SetRts(true);
  clock.SleepFor(SimUnit::kStartTime + 50ms);
  auto request = ResidentFirmware::Frame(0, {0x05});
  u.Send(request, 9600);
  EXPECT_EQ(u.Receive(9600).size(), 0u);  // 7 bytes take 7 ms on the line
  std::vector<std::uint8_t> reply;
  for (int poll = 0; poll < 50 && reply.size() < 16; ++poll) {
    clock.SleepFor(20ms);
    auto got = u.Receive(9600);
    reply.insert(reply.end(), got.begin(), got.end());
  }
  ASSERT_EQ(reply.size(), 16u);
  EXPECT_EQ(reply[4], 123);

  bool answering = false;
  u.Control([&](SimUnit& s, SimTime) {
    answering = s.answering();
    s.SetMute(true);
  });
  EXPECT_TRUE(answering);
  u.Send(request, 9600);
  clock.SleepFor(100ms);
  EXPECT_TRUE(u.Receive(9600).empty());

  unit = Error{"closed"};  // flushes and closes the log
  std::ifstream log(log_path);
  std::string first;
  std::getline(log, first);
  EXPECT_NE(first.find("host>unit 01 9600"), std::string::npos) << first;
  int lines = 1;
  for (std::string line; std::getline(log, line);) ++lines;
  EXPECT_EQ(lines, 7 + 16 + 7);
  log.close();  // Windows refuses to remove an open file
  std::filesystem::remove(log_path);
}

}  // namespace
}  // namespace orv::sim
