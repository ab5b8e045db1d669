#include "serial/sercom.h"

#include <algorithm>

namespace orv::serial {
namespace {

std::uint8_t Sum(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (auto b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  return sum;
}

}  // namespace

EncodedFrame EncodeUnitFrame(std::span<const std::uint8_t> data) {
  EncodedFrame frame;
  if (data.size() > kMaxFrameData) return frame;
  const std::size_t length = data.size() + kFrameOverhead;
  frame.bytes[0] = kFrameStart;
  frame.bytes[1] = static_cast<std::uint8_t>(length);
  // Bytes 2 to 4, the address, stay 0 in every request.
  std::copy(data.begin(), data.end(), frame.bytes.begin() + 5);
  frame.bytes[length - 1] = static_cast<std::uint8_t>(~Sum({frame.bytes.data(), length - 1}));
  frame.size = length;
  return frame;
}

bool SendUnitFrame(serialcomm& worker, std::span<const std::uint8_t> data) {
  const auto frame = EncodeUnitFrame(data);
  if (frame.size == 0) return false;
  return worker.SendBytes(frame.bytes.data(), static_cast<std::uint16_t>(frame.size), kNoTimeout,
                          true);
}

bool SendUnitFrame(serialcomm& worker, std::initializer_list<std::uint8_t> data) {
  return SendUnitFrame(worker, std::span<const std::uint8_t>(data.begin(), data.size()));
}

bool DecodeUnitFrame(std::span<const std::uint8_t> received, std::uint32_t& address,
                     std::span<std::uint8_t> data, std::size_t* data_length) {
  if (received.size() < kFrameOverhead || received[0] != kFrameStart) return false;
  const std::size_t length = received[1];
  if (length < kFrameOverhead || length > received.size()) return false;
  const std::size_t n = length - kFrameOverhead;
  if (n > data.size()) return false;
  address = (std::uint32_t{received[2]} << 16) | (std::uint32_t{received[3]} << 8) | received[4];
  std::copy_n(received.begin() + 5, n, data.begin());
  if (data_length) *data_length = n;
  return static_cast<std::uint8_t>(Sum(received.first(length)) + 1) == 0;
}

bool WaitForReply(Clock& clock, const ReplyBuffer& reply, int polls, const ReplyTest& test,
                  const MessagePump& pump) {
  for (int i = 0; i < polls; ++i) {
    clock.SleepFor(kReplyPollInterval);
    if (pump) pump();
    if (test(reply)) return true;
  }
  return false;
}

ReplyTest ReplyCountIs(std::uint16_t count) {
  return [count](const ReplyBuffer& reply) { return reply.ReplyCount() == count; };
}

// A 16-byte Identify reply passes through 11 and 13 bytes on its way in, and
// a 20 ms poll can see either. Ending the wait there would decode the frame
// before its tail has arrived and fail a good reply, so the wait ends only
// when the count is accepted and equals the frame's own length byte. A reply
// whose length byte disagrees with its count could not decode anyway; it
// still gets the caller's test after the polls run out.
ReplyTest ReplyFrameComplete(std::vector<std::uint16_t> accepted_lengths) {
  return [accepted = std::move(accepted_lengths)](const ReplyBuffer& reply) {
    const auto count = reply.ReplyCount();
    if (std::find(accepted.begin(), accepted.end(), count) == accepted.end()) return false;
    return count >= 2 && reply[1] == count;
  };
}

bool UnitAck(const ReplyBuffer& reply) {
  return reply.ReplyCount() == kUnitAckLength && reply[5] == kUnitAckStatus;
}

bool UnitAck(std::span<const std::uint8_t> reply) {
  return reply.size() == kUnitAckLength && reply[5] == kUnitAckStatus;
}

}  // namespace orv::serial
