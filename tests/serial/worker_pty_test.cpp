// The worker, the reply buffer and the unit frames together over a real
// pseudo-terminal, as the program uses them with a unit on the line. The
// worker keeps a virtual clock; the pair hands every byte over before the
// side that wrote it goes on (pty_pair.h).
#include <gtest/gtest.h>

#include "clock/virtual_clock.h"
#include "pty_pair.h"
#include "serial/port_backends.h"
#include "serial/sercom.h"
#include "settled_pty_port.h"

namespace orv::serial {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

TEST(WorkerOnPty, ExchangesUnitFramesAndRawBytesAtBothSpeeds) {
  testing::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  VirtualClock clock;
  SerialOptions options;
  options.port_names = [&](std::string_view com) -> std::optional<std::string> {
    if (com == "COM2") return pty.slave_name();
    return std::nullopt;
  };
  options.open_port = testing::SettledPortOpener(pty);
  options.clock = &clock;
  serialcomm worker{options};
  ReplyBuffer reply;
  ASSERT_TRUE(worker.EnsurePortOpen(2)) << worker.LastOpenError().message;
  EXPECT_EQ(pty.Speed(), B1200);
  worker.SetReceiveCallback(&reply);

  // Raw bytes at 1200 baud, as the bootstrap download sends them.
  worker.SetLineSpeed(1200, true);
  Bytes lead(300, 0xFF);
  ASSERT_TRUE(
      worker.SendBytes(lead.data(), static_cast<std::uint16_t>(lead.size()), kNoTimeout, true));
  EXPECT_EQ(pty.Receive(lead.size()), lead);
  ASSERT_TRUE(pty.Send({0xFF, 0x00}));
  EXPECT_TRUE(WaitForReply(clock, reply, kReplyPolls, ReplyCountIs(2)));

  // A unit frame exchange at 9600 baud: purge, clear, send, wait, acknowledge.
  worker.SetLineSpeed(9600, false);
  EXPECT_EQ(pty.Speed(), B9600);
  ASSERT_TRUE(worker.PurgeBuffers(true, true, kNoTimeout, true));
  reply.ClearReply();
  ASSERT_TRUE(SendUnitFrame(worker, {UnitCommand::UnlockCentral}));
  EXPECT_EQ(pty.Receive(7), (Bytes{0x01, 0x07, 0x00, 0x00, 0x00, 0x25, 0xD2}));
  ASSERT_TRUE(pty.Send({0x01, 0x07, 0x00, 0x00, 0x00, 0x02, 0xF5}));
  EXPECT_TRUE(WaitForReply(clock, reply, kReplyPolls, ReplyCountIs(kUnitAckLength)));
  EXPECT_TRUE(UnitAck(reply));

  // The far end going away is noticed at the worker's next pass; the next
  // EnsurePortOpen tries afresh and reports the failure to open, even with
  // a new pair made meanwhile (as a test running beside makes one).
  pty.CloseMaster();
  EXPECT_TRUE(clock.WaitUntil([&] { return worker.PortLost(); }, clock.Now() + 20ms, 1ms));
  testing::PtyPair beside;
  ASSERT_TRUE(beside.ok());
  EXPECT_FALSE(worker.EnsurePortOpen(2));
  EXPECT_FALSE(worker.PortOpen());
}

TEST(WorkerOnPty, APortHeldByAnotherProgramCannotBeUsedAndAnotherOneCanAfterwards) {
  testing::PtyPair held, free;
  ASSERT_TRUE(held.ok() && free.ok());
  auto other = OpenPlatformPort(held.slave_name(), SteadyClock());  // the other program
  ASSERT_TRUE(other.status.ok());
  VirtualClock clock;
  SerialOptions options;
  options.clock = &clock;
  serialcomm worker{options};
  EXPECT_FALSE(worker.OpenPortNamed(held.slave_name()));
  EXPECT_EQ(worker.LastOpenError().code, PortErrc::kBusy);
  EXPECT_FALSE(worker.PortOpen());
  EXPECT_TRUE(worker.OpenPortNamed(free.slave_name()));
  EXPECT_TRUE(worker.PortOpen());
}

}  // namespace
}  // namespace orv::serial
