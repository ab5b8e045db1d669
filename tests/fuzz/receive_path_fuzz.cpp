// The receive path as the worker's callback and the waiting caller see it:
// bytes appended to the reply buffer with clears between them, then the
// tests a wait makes and the decoding that follows. Byte 0xFE followed by
// 0x00 stands for a ClearReply; every other byte is received.
#include <array>
#include <cstdint>
#include <cstdlib>

#include "serial/sercom.h"

using namespace orv::serial;

namespace {

void Check(const ReplyBuffer& reply) {
  std::array<std::uint8_t, ReplyBuffer::kSize> copy{};
  const std::size_t count = reply.Snapshot(copy);
  if (count > ReplyBuffer::kCapacity || count != reply.ReplyCount()) std::abort();
  const std::span<const std::uint8_t> received(copy.data(), count);

  if (UnitAck(reply) != UnitAck(received)) std::abort();
  const bool complete = ReplyFrameComplete({11, 13, 16})(reply);
  if (complete && (count != copy[1] || (count != 11 && count != 13 && count != 16))) std::abort();

  std::array<std::uint8_t, kReplyDataArea> data{};
  std::uint32_t address = 0;
  std::size_t n = 0;
  if (DecodeUnitFrame(received, address, data, &n) && address == 0) {
    // A valid request-shaped frame is what the encoder makes of its data.
    const auto again = EncodeUnitFrame(std::span<const std::uint8_t>(data.data(), n));
    if (again.size != n + kFrameOverhead) std::abort();
    for (std::size_t i = 0; i < again.size; ++i)
      if (again.bytes[i] != received[i]) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  ReplyBuffer reply;
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == 0xFE && i + 1 < size && bytes[i + 1] == 0x00) {
      reply.ClearReply();
      ++i;
    } else {
      reply.ReceiveByte(bytes[i]);
    }
    Check(reply);
  }
  return 0;
}
