#include <gtest/gtest.h>

#include <filesystem>

#include "clock/virtual_clock.h"
#include "pty_pair.h"
#include "serial/port_backends.h"

namespace orv::serial {
namespace {

using testing::PtyPair;

// What the port holds, read as the worker reads it: an event, then bytes
// until the queue is empty. The pair has handed every byte over by now.
std::vector<std::uint8_t> ReadQueued(Port& port) {
  std::vector<std::uint8_t> got;
  if (port.PollEvents().state != EventPoll::State::kFired) return got;
  for (auto r = port.ReadByte(); r.state == ReadResult::State::kByte; r = port.ReadByte())
    got.push_back(r.byte);
  return got;
}

// How many of this process's descriptors are open on the device.
int DescriptorsOn(const std::string& device) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(entry.path(), link_ec) == device) ++count;
  }
  return count;
}

// The port times the line on a virtual clock, which this thread alone keeps.
class PosixPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    auto opened = OpenPlatformPort(pty.slave_name(), clock);
    ASSERT_TRUE(opened.status.ok()) << opened.status.message;
    port = std::move(opened.port);
    ASSERT_TRUE(port->ArmEvents(kArmedEventMask).ok());
  }
  // Writes and lets the line's time pass until the write is complete.
  void WriteAll(std::span<const std::uint8_t> bytes) {
    ASSERT_TRUE(port->StartWrite(bytes).ok());
    WriteState state = WriteState::kPending;
    for (int ms = 0; ms < 10'000 && state == WriteState::kPending; ++ms) {
      state = port->PollWrite(nullptr);
      if (state == WriteState::kPending) clock.SleepFor(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(state, WriteState::kComplete);
  }
  VirtualClock clock;
  ClockParticipant taking_part{clock};
  PtyPair pty;
  std::unique_ptr<Port> port;
};

TEST_F(PosixPortTest, OpensAtTwelveHundredBaudAndCarriesBytesBothWaysAtEachSpeed) {
  EXPECT_EQ(pty.Speed(), B1200);
  EXPECT_FALSE(port->Capabilities().modem_lines);  // a pty has no RTS or DTR
  EXPECT_TRUE(port->Capabilities().exclusive_open);
  struct Case {
    std::uint32_t baud;
    speed_t speed;
  };
  for (const auto& c : {Case{1200, B1200}, Case{9600, B9600}}) {
    SCOPED_TRACE(c.baud);
    ASSERT_TRUE(port->SetLineSpeed(c.baud, true).ok());
    EXPECT_EQ(pty.Speed(), c.speed);
    // Every byte value, so that no character is taken as a control character.
    std::vector<std::uint8_t> out(256);
    for (int i = 0; i < 256; ++i) out[i] = static_cast<std::uint8_t>(i);
    WriteAll(out);
    EXPECT_EQ(pty.Receive(out.size()), out);
    std::vector<std::uint8_t> in{0x01, 0x07, 0x11, 0x13, 0x00, 0x0D, 0x0A, 0xFF, 0x03, 0x1A};
    ASSERT_TRUE(pty.Send(in));
    EXPECT_EQ(ReadQueued(*port), in);
  }
  EXPECT_EQ(port->SetLineSpeed(1234, false).code, PortErrc::kUnsupported);
}

// A pseudo-terminal (like some USB adapters' drivers) takes the bytes at
// once: the write is still complete only when they could have left the line,
// so that a reply's wait starts when the request has gone, as on a UART.
TEST_F(PosixPortTest, AWriteCompletesNoSoonerThanItsBytesCanHaveLeftTheLine) {
  ASSERT_TRUE(port->SetLineSpeed(1200, false).ok());
  const std::vector<std::uint8_t> out(24, 0x55);  // 200 ms at 1200 baud
  const auto start = clock.Now();
  WriteAll(out);
  EXPECT_GE(clock.Now() - start, std::chrono::milliseconds(199));
  EXPECT_LE(clock.Now() - start, std::chrono::milliseconds(201));
  EXPECT_EQ(pty.Receive(out.size()), out);
  // At 9600 baud the same bytes take an eighth of that.
  ASSERT_TRUE(port->SetLineSpeed(9600, false).ok());
  const auto faster = clock.Now();
  WriteAll(out);
  EXPECT_LE(clock.Now() - faster, std::chrono::milliseconds(26));
  EXPECT_EQ(pty.Receive(out.size()), out);
}

TEST_F(PosixPortTest, ReceivePurgeDropsWhatIsQueued) {
  ASSERT_TRUE(pty.Send({1, 2, 3, 4}));
  ASSERT_TRUE(port->Purge(PortQueue::kReceive).ok());
  EXPECT_EQ(port->ReadByte().state, ReadResult::State::kEmpty);
  EXPECT_TRUE(port->Purge(PortQueue::kTransmit).ok());
  ASSERT_TRUE(pty.Send({5}));
  EXPECT_EQ(ReadQueued(*port), std::vector<std::uint8_t>{5});
}

TEST_F(PosixPortTest, SecondOpenerIsRefusedAsBusyUntilTheFirstCloses) {
  auto second = OpenPlatformPort(pty.slave_name(), SteadyClock());
  EXPECT_EQ(second.status.code, PortErrc::kBusy);
  EXPECT_EQ(second.port, nullptr);
  port->Close();
  auto third = OpenPlatformPort(pty.slave_name(), SteadyClock());
  EXPECT_TRUE(third.status.ok()) << third.status.message;
}

TEST_F(PosixPortTest, VanishedPeerIsReportedAsGone) {
  pty.CloseMaster();
  EventPoll poll;
  for (int i = 0; i < 100 && poll.state != EventPoll::State::kGone; ++i) {
    poll = port->PollEvents();
    if (poll.state == EventPoll::State::kFired) {
      auto r = port->ReadByte();
      if (r.state == ReadResult::State::kGone) poll.state = EventPoll::State::kGone;
    }
  }
  EXPECT_EQ(poll.state, EventPoll::State::kGone);
  // The descriptor went at once: a re-plugged adapter gets its old name back
  // only when nothing holds the vanished device open.
  EXPECT_EQ(DescriptorsOn(pty.slave_name()), 0);
  EXPECT_FALSE(port->StartWrite(std::vector<std::uint8_t>{1}).ok() &&
               port->PollWrite(nullptr) == WriteState::kComplete);
}

TEST_F(PosixPortTest, BytesThatLookLikeErrorMarksArriveAsTheyWereSent) {
  // With error marking on, the driver doubles each received 0xFF; the read
  // undoes it, so data that resembles a mark is not taken for a line error.
  const std::vector<std::uint8_t> in{0xFF, 0x00, 0x00, 0x41, 0xFF, 0x00, 0x55, 0xFF, 0xFF, 0x42};
  ASSERT_TRUE(pty.Send(in));
  EXPECT_EQ(ReadQueued(*port), in);
  EXPECT_TRUE(port->Capabilities().line_errors);
}

TEST(PosixPortOpen, ClosingRestoresTheSettingsFoundAtOpening) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  int fd = ::open(pty.slave_name().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios before{};
  tcgetattr(fd, &before);
  before.c_lflag |= ICANON | ECHO;
  cfsetspeed(&before, B4800);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &before), 0);
  {
    auto opened = OpenPlatformPort(pty.slave_name(), SteadyClock());
    ASSERT_TRUE(opened.status.ok()) << opened.status.message;
    EXPECT_EQ(pty.Speed(), B1200);
  }  // the owner closes
  termios after{};
  tcgetattr(fd, &after);
  EXPECT_EQ(cfgetospeed(&after), B4800);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), ICANON | ECHO);
  ::close(fd);
}

// A Ports entry may name a USB adapter by its /dev/serial/by-id link.
TEST(PosixPortOpen, AStableNameOpensTheDeviceItLinksTo) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const auto link = std::filesystem::temp_directory_path() /
                    ("orv-by-id-" + std::to_string(::getpid()) + "-usb-FTDI-if00-port0");
  std::filesystem::remove(link);
  std::filesystem::create_symlink(pty.slave_name(), link);
  auto opened = OpenPlatformPort(link.string(), SteadyClock());
  std::filesystem::remove(link);
  ASSERT_TRUE(opened.status.ok()) << opened.status.message;
  ASSERT_TRUE(opened.port->ArmEvents(kArmedEventMask).ok());
  ASSERT_TRUE(pty.Send({0x55}));
  EXPECT_EQ(ReadQueued(*opened.port), std::vector<std::uint8_t>{0x55});
  // Held through its link as through its name.
  EXPECT_EQ(OpenPlatformPort(pty.slave_name(), SteadyClock()).status.code, PortErrc::kBusy);
}

TEST(PosixPortOpen, NamesThatAreNoSerialPortAreRefusedWithTheirReason) {
  struct Case {
    const char* name;
    PortErrc code;
  };
  for (const auto& c :
       {Case{"/dev/orv-no-such-port", PortErrc::kNotFound}, Case{"/dev/null", PortErrc::kNotSerial},
        Case{"", PortErrc::kInvalidName}}) {
    SCOPED_TRACE(c.name);
    auto opened = OpenPlatformPort(c.name, SteadyClock());
    EXPECT_EQ(opened.status.code, c.code);
    EXPECT_EQ(opened.port, nullptr);
    EXPECT_FALSE(opened.status.message.empty());
  }
}

}  // namespace
}  // namespace orv::serial
