#include "serial/reply_buffer.h"

namespace orv::serial {

void ReplyBuffer::ReceiveByte(std::uint8_t byte) {
  auto count = ReplyCount_.load(std::memory_order_acquire);
  for (;;) {
    if (count >= kCapacity) return;
    ReplyBuffer_[count].store(byte, std::memory_order_relaxed);
    // A ClearReply between the load and here wins: the byte goes to the
    // start of the cleared buffer instead of behind the old reply.
    if (ReplyCount_.compare_exchange_weak(count, static_cast<std::uint16_t>(count + 1),
                                          std::memory_order_acq_rel))
      return;
  }
}

std::size_t ReplyBuffer::Snapshot(std::span<std::uint8_t, kSize> out) const {
  const std::size_t count = ReplyCount();
  for (std::size_t i = 0; i < count; ++i) out[i] = (*this)[i];
  return count;
}

}  // namespace orv::serial
