#include "serial/sercom.h"

#include <gtest/gtest.h>

#include <vector>

#include "clock/virtual_clock.h"

namespace orv::serial {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Encoded(const Bytes& data) {
  auto frame = EncodeUnitFrame(data);
  return {frame.view().begin(), frame.view().end()};
}

void Fill(ReplyBuffer& reply, const Bytes& bytes) {
  reply.ClearReply();
  for (auto b : bytes) reply.ReceiveByte(b);
}

TEST(UnitFrame, RequestsEncodeAsTheUnitsExpectThem) {
  struct Case {
    const char* what;
    Bytes data;
    Bytes frame;
  };
  const Case cases[] = {
      {"Identify", {UnitCommand::Identify}, {0x01, 0x07, 0x00, 0x00, 0x00, 0x05, 0xF2}},
      {"UnlockCentral", {UnitCommand::UnlockCentral}, {0x01, 0x07, 0x00, 0x00, 0x00, 0x25, 0xD2}},
      {"WriteDataChannel 5.32MHz",
       {UnitCommand::WriteDataChannel, 0x01},
       {0x01, 0x08, 0x00, 0x00, 0x00, 0x54, 0x01, 0xA1}},
      {"WriteSerialNumber FFFFFF",
       {UnitCommand::WriteSerialNumber, 0xFF, 0xFF, 0xFF},
       {0x01, 0x0A, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xF7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Encoded(c.data), c.frame);
    std::uint32_t address = 99;
    std::array<std::uint8_t, kReplyDataArea> data{};
    EXPECT_TRUE(DecodeUnitFrame(c.frame, address, data));
    EXPECT_EQ(address, 0u);
    EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), data.begin()));
  }
}

TEST(UnitFrame, TheLargestFrameFitsItsLengthByteAndOneMoreByteDoesNot) {
  const Bytes largest(kMaxFrameData, 0xA5);
  auto frame = Encoded(largest);
  ASSERT_EQ(frame.size(), 255u);
  EXPECT_EQ(frame[1], 255);
  std::uint32_t address = 0;
  std::array<std::uint8_t, kMaxFrameData> data{};
  EXPECT_TRUE(DecodeUnitFrame(frame, address, data));
  EXPECT_EQ(EncodeUnitFrame(Bytes(kMaxFrameData + 1, 0)).size, 0u);
}

TEST(UnitFrame, DecodeDeliversTheSerialNumberAndDataOfAnIdentifyReply) {
  // A delegate unit, serial number 0x012345, firmware 2.10.
  Bytes reply{0x01, 0x0B, 0x01, 0x23, 0x45, 0x05, 0x00, 0xD2, 0x02, 0x00, 0x00};
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < reply.size(); ++i) sum += reply[i];
  reply.back() = static_cast<std::uint8_t>(~sum);
  std::uint32_t address = 0;
  std::array<std::uint8_t, kReplyDataArea> data{};
  std::size_t n = 0;
  ASSERT_TRUE(DecodeUnitFrame(reply, address, data, &n));
  EXPECT_EQ(address, 0x012345u);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(data[1] << 8 | data[2], 210);
  EXPECT_EQ(data[3], 2);

  // A wrong check byte still hands over the fields, but the frame is refused.
  reply.back() ^= 0x01;
  address = 0;
  data.fill(0);
  EXPECT_FALSE(DecodeUnitFrame(reply, address, data));
  EXPECT_EQ(address, 0x012345u);
  EXPECT_EQ(data[3], 2);
}

TEST(UnitFrame, DecodeRefusesFramesThatWouldReadOrWritePastABuffer) {
  struct Case {
    const char* what;
    Bytes received;
    std::size_t area;
  };
  const Case cases[] = {
      {"nothing received", {}, 16},
      {"wrong start byte", {0x02, 0x07, 0, 0, 0, 0x05, 0xF1}, 16},
      {"length below 6", {0x01, 0x05, 0, 0, 0, 0xF9}, 16},
      {"length 0", {0x01, 0x00, 0, 0, 0, 0xFE}, 16},
      {"length beyond the bytes received", {0x01, 0x10, 0, 0, 0, 0x05, 0xE9}, 16},
      {"data larger than the caller's area", Encoded(Bytes(17, 0x11)), 16},
      {"five bytes only", {0x01, 0x06, 0, 0, 0}, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint32_t address = 0xDEAD;
    std::vector<std::uint8_t> area(c.area + 1, 0x77);  // one guard byte behind the area
    EXPECT_FALSE(DecodeUnitFrame(c.received, address, std::span(area).first(c.area)));
    EXPECT_EQ(address, 0xDEADu);
    EXPECT_EQ(area.back(), 0x77);
  }
  // Length 6 is a frame without data, and valid.
  std::uint32_t address = 0;
  std::array<std::uint8_t, 1> none{};
  EXPECT_TRUE(DecodeUnitFrame(Encoded({}), address, none));
  // A whole frame but for its check byte, which the buffer already holds
  // behind what was received: a frame still arriving, not one to read.
  const Bytes whole = Encoded({0x05, 0x00});
  std::array<std::uint8_t, 16> area{};
  EXPECT_FALSE(DecodeUnitFrame(std::span(whole).first(whole.size() - 1), address, area));
}

TEST(UnitAck, OnlyTheCountAndTheStatusByteDecide) {
  ReplyBuffer reply;
  struct Case {
    const char* what;
    Bytes bytes;
    bool ack;
  };
  const Case cases[] = {
      {"valid ack", {0x01, 0x07, 0x00, 0x00, 0x00, 0x02, 0xF5}, true},
      {"ack with a wrong check byte", {0x01, 0x07, 0x00, 0x00, 0x00, 0x02, 0x00}, true},
      {"valid frame, other status", Encoded({0x03}), false},
      {"valid frame, status 0", Encoded({0x00}), false},
      {"one byte short", {0x01, 0x07, 0x00, 0x00, 0x00, 0x02}, false},
      {"one byte too many", {0x01, 0x07, 0x00, 0x00, 0x00, 0x02, 0xF5, 0x00}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(reply, c.bytes);
    EXPECT_EQ(UnitAck(reply), c.ack);
    EXPECT_EQ(UnitAck(std::span<const std::uint8_t>(c.bytes)), c.ack);
  }
}

TEST(ReplyBuffer, KeepsTheFirst511BytesAndDropsTheRest) {
  ReplyBuffer reply;
  for (int i = 0; i < 600; ++i) reply.ReceiveByte(static_cast<std::uint8_t>(i));
  EXPECT_EQ(reply.ReplyCount(), 511);
  EXPECT_EQ(reply[510], static_cast<std::uint8_t>(510));
  std::array<std::uint8_t, ReplyBuffer::kSize> copy{};
  EXPECT_EQ(reply.Snapshot(copy), 511u);
  EXPECT_EQ(copy[0], 0);
  EXPECT_EQ(copy[255], 255);
  reply.ClearReply();
  EXPECT_EQ(reply.ReplyCount(), 0);
  reply.ReceiveByte(0x42);
  EXPECT_EQ(reply.ReplyCount(), 1);
  EXPECT_EQ(reply[0], 0x42);
}

TEST(WaitForReply, EndsAsSoonAsTheTestHoldsAndPumpsOncePerPoll) {
  VirtualClock clock;
  ReplyBuffer reply;
  int pumped = 0;
  EXPECT_FALSE(WaitForReply(clock, reply, 3, ReplyCountIs(7), [&] { ++pumped; }));
  EXPECT_EQ(pumped, 3);
  EXPECT_EQ(clock.Now(), 3 * kReplyPollInterval);

  Fill(reply, {0x01, 0x07, 0x00, 0x00, 0x00, 0x02, 0xF5});
  pumped = 0;
  EXPECT_TRUE(WaitForReply(clock, reply, 50, ReplyCountIs(kUnitAckLength), [&] { ++pumped; }));
  EXPECT_EQ(pumped, 1);
  EXPECT_EQ(clock.Now(), 4 * kReplyPollInterval);  // the test looks after the first sleep
  EXPECT_TRUE(WaitForReply(clock, reply, 1, ReplyCountIs(kUnitAckLength)));  // no pump
}

TEST(WaitForReply, ASixteenByteIdentifyReplyIsNotTakenAtElevenOrThirteenBytes) {
  Bytes sixteen(10, 0x00);
  sixteen[0] = UnitCommand::Identify;
  const auto frame = Encoded(sixteen);
  ASSERT_EQ(frame.size(), 16u);
  const auto complete =
      ReplyFrameComplete({kIdentifyReplyLengths.begin(), kIdentifyReplyLengths.end()});
  ReplyBuffer reply;
  for (std::size_t n : {11u, 13u}) {
    SCOPED_TRACE(n);
    Fill(reply, Bytes(frame.begin(), frame.begin() + n));
    EXPECT_FALSE(complete(reply));
  }
  Fill(reply, frame);
  EXPECT_TRUE(complete(reply));
  // An eleven-byte reply ends the wait at eleven; a twelve-byte one never does.
  Fill(reply, Encoded(Bytes(5, 0x05)));
  EXPECT_TRUE(complete(reply));
  Fill(reply, Encoded(Bytes(6, 0x05)));
  EXPECT_FALSE(complete(reply));
}

}  // namespace
}  // namespace orv::serial
