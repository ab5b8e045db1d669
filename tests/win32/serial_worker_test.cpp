// The Win32 serial backend through the worker, on COM5 of the Wine prefix,
// which leads to a pseudo-terminal held by pty_peer.py. The peer reports the
// line settings it sees and answers on the line.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/serialcomm.h"

namespace orv::serial {
namespace {

using namespace std::chrono_literals;
constexpr int kPeerPort = 5;  // never COM1 to COM4: under Wine they are the machine's own
// The peer answers within milliseconds; the limit only turns an answer that
// never comes into a failure instead of a hang, so a busy machine is far
// inside it.
constexpr std::chrono::milliseconds kReplyWait{20000};

// The peer's bytes of an F request wait in the receive queue once it has
// left its mark (it waits for the kernel to hand them over first).
bool PeerFilledTheQueue() {
  const std::filesystem::path mark = ORV_PEER_FILLED_MARK;
  const auto end = std::chrono::steady_clock::now() + kReplyWait;
  while (!std::filesystem::exists(mark)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::filesystem::remove(mark);
  return true;
}

class Collector : public ReceiveSink {
 public:
  void ReceiveByte(std::uint8_t byte) override {
    std::lock_guard lock(mutex_);
    bytes_.push_back(byte);
    arrived_.notify_all();
  }
  // The first count bytes received, waiting for them up to kReplyWait.
  std::vector<std::uint8_t> Take(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, kReplyWait, [&] { return bytes_.size() >= count; });
    std::size_t n = std::min(count, bytes_.size());
    std::vector<std::uint8_t> out(bytes_.begin(), bytes_.begin() + static_cast<long>(n));
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<long>(n));
    return out;
  }
  std::string TakeLine() {
    std::unique_lock lock(mutex_);
    auto newline = [&] {
      for (std::size_t i = 0; i < bytes_.size(); ++i)
        if (bytes_[i] == '\n') return i + 1;
      return std::size_t{0};
    };
    arrived_.wait_for(lock, kReplyWait, [&] { return newline() != 0; });
    std::size_t n = newline();
    std::string line(bytes_.begin(), bytes_.begin() + static_cast<long>(n));
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<long>(n));
    return line;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::uint8_t> bytes_;
};

class SerialWorkerOnCom5 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(worker_.EnsurePortOpen(kPeerPort)) << worker_.LastOpenError().message;
    worker_.SetReceiveCallback(&received_);
  }
  void TearDown() override {
    // A wait or a read that the line ended early must not pass for a
    // vanished device or a failed read: the worker would stop listening.
    EXPECT_FALSE(worker_.PortLost());
    EXPECT_EQ(worker_.ReadFailures(), 0u);
    worker_.ClosePort();
    worker_.SetReceiveCallback(nullptr);
  }
  bool Send(const std::vector<std::uint8_t>& bytes) {
    // Limited, so a worker stuck on the line fails the test instead of hanging it.
    return worker_.SendBytes(bytes.data(), static_cast<std::uint16_t>(bytes.size()), kReplyWait,
                             false);
  }
  bool Send(const std::string& text) {
    return Send(std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  std::string LineSettings() {
    if (!Send(std::string("S\n"))) return "send failed";
    return received_.TakeLine();
  }

  serialcomm worker_;
  Collector received_;
};

TEST_F(SerialWorkerOnCom5, OpensWithTheFixedSettingsAndFollowsSpeedChanges) {
  EXPECT_EQ(LineSettings(), "1200 8N1 -rtscts -xonxoff\n");
  worker_.SetLineSpeed(9600, false);
  EXPECT_EQ(LineSettings(), "9600 8N1 -rtscts -xonxoff\n");
  worker_.SetLineSpeed(1200, true);
  EXPECT_EQ(LineSettings(), "1200 8N1 -rtscts -xonxoff\n");
}

class SerialWorkerBytes : public SerialWorkerOnCom5,
                          public ::testing::WithParamInterface<std::uint32_t> {};

// Every byte value both ways, the line's control characters (XON, XOFF, CR,
// LF, ^C) and 0xFF among them, so no character handling of the line is left.
TEST_P(SerialWorkerBytes, EveryByteValueGoesBothWays) {
  worker_.SetLineSpeed(GetParam(), false);
  std::vector<std::uint8_t> request{'E', '2', '5', '6', '\n'};
  for (int value = 0; value < 256; ++value) request.push_back(static_cast<std::uint8_t>(value));
  ASSERT_TRUE(Send(request));
  std::vector<std::uint8_t> answer = received_.Take(256);
  ASSERT_EQ(answer.size(), 256u);
  for (int value = 0; value < 256; ++value)
    EXPECT_EQ(answer[static_cast<std::size_t>(value)], static_cast<std::uint8_t>(~value))
        << "byte " << value;
}

INSTANTIATE_TEST_SUITE_P(Speeds, SerialWorkerBytes, ::testing::Values(1200u, 9600u));

TEST_F(SerialWorkerOnCom5, ReceivePurgeDropsWhatArrivedWhileReceptionWasClosed) {
  worker_.CloseCommEvents(false);
  ASSERT_TRUE(Send(std::string("F64\n")));
  ASSERT_TRUE(PeerFilledTheQueue());
  ASSERT_TRUE(worker_.PurgeBuffers(true, true, kNoTimeout, false));
  worker_.OpenCommEvents(false);
  // The settings line comes first: none of the 64 bytes survived the purge.
  EXPECT_EQ(LineSettings(), "1200 8N1 -rtscts -xonxoff\n");
}

TEST_F(SerialWorkerOnCom5, UnpurgedBytesWaitForReceptionToReopen) {
  // The counterpart of the purge test: without the purge the bytes arrive.
  worker_.CloseCommEvents(false);
  ASSERT_TRUE(Send(std::string("F64\n")));
  ASSERT_TRUE(PeerFilledTheQueue());
  worker_.OpenCommEvents(false);
  ASSERT_TRUE(Send(std::string("S\n")));
  std::vector<std::uint8_t> fill = received_.Take(64);
  ASSERT_EQ(fill.size(), 64u);
  for (std::size_t i = 0; i < fill.size(); ++i) EXPECT_EQ(fill[i], i);
  EXPECT_EQ(received_.TakeLine(), "1200 8N1 -rtscts -xonxoff\n");
}

// A pseudo-terminal has no modem lines, so EscapeCommFunction fails on it;
// the worker ignores the result and the line goes on working.
TEST_F(SerialWorkerOnCom5, ModemLineFailuresAreIgnored) {
  EXPECT_TRUE(worker_.SetRts(true, kNoTimeout, false));
  EXPECT_TRUE(worker_.SetDtr(true, kNoTimeout, false));
  EXPECT_TRUE(worker_.SetDtr(false, kNoTimeout, false));
  EXPECT_EQ(LineSettings(), "1200 8N1 -rtscts -xonxoff\n");
}

}  // namespace
}  // namespace orv::serial
