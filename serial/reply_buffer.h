#pragma once
// Every byte received since the last ClearReply, in order: the units' framed
// replies as well as the raw echoes of the bootstrap download. The worker's
// receive callback appends; the user-interface thread clears and reads. There
// is no lock: the count is published after the byte it counts.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "serial/serialcomm.h"

namespace orv::serial {

class ReplyBuffer final : public ReceiveSink {
 public:
  static constexpr std::size_t kSize = 512;
  static constexpr std::uint16_t kCapacity = 511;  // bytes beyond it are dropped

  // The receive callback (worker thread).
  void ReceiveByte(std::uint8_t byte) override;

  // Before each exchange, after the receive queue has been purged.
  void ClearReply() { ReplyCount_.store(0, std::memory_order_release); }
  std::uint16_t ReplyCount() const { return ReplyCount_.load(std::memory_order_acquire); }
  // Byte i of the reply; meaningful for i below ReplyCount().
  std::uint8_t operator[](std::size_t i) const {
    return i < kSize ? ReplyBuffer_[i].load(std::memory_order_relaxed) : 0;
  }
  // Copies the bytes counted so far; returns how many.
  std::size_t Snapshot(std::span<std::uint8_t, kSize> out) const;

 private:
  std::array<std::atomic<std::uint8_t>, kSize> ReplyBuffer_{};
  std::atomic<std::uint16_t> ReplyCount_{0};
};

}  // namespace orv::serial
