#include "sim/wire.h"

#include <algorithm>

namespace orv::sim {

bool Wire::Chance(double rate) {
  if (rate <= 0.0) return false;
  return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < rate;
}

SimTime Wire::Transmit(std::uint8_t byte, std::uint32_t baud, SimTime now) {
  SimTime start = std::max(now, free_at_);
  free_at_ = start + ByteTime(baud);
  std::uint64_t index = sent_++;
  WireRecord record{free_at_, direction_, byte, baud};
  for (int bit = 0; bit < 8; ++bit)
    if (Chance(faults_.bit_error_rate)) record.byte ^= static_cast<std::uint8_t>(1u << bit);
  record.dropped = faults_.drop_at.contains(index) || Chance(faults_.drop_rate);
  record.framing_error = faults_.noise_at.contains(index) || Chance(faults_.noise_rate);
  if (record.framing_error) {
    // The glitch holds the line low for two characters' time: a receiver
    // reads a 0 where the stop bit should be, and the byte is gone.
    record.byte = 0x00;
    free_at_ += ByteTime(baud);
    record.time = free_at_;
  }
  if (!record.dropped) in_flight_.push_back({record.time, record.byte, baud, record.framing_error});
  if (log_) log_(record);
  return free_at_;
}

std::optional<WireByte> Wire::Receive(SimTime now) {
  if (in_flight_.empty() || in_flight_.front().arrival > now) return std::nullopt;
  WireByte b = in_flight_.front();
  in_flight_.pop_front();
  return b;
}

std::optional<WireByte> Wire::TakeNext() {
  if (in_flight_.empty()) return std::nullopt;
  WireByte b = in_flight_.front();
  in_flight_.pop_front();
  return b;
}

std::optional<SimTime> Wire::NextArrival() const {
  if (in_flight_.empty()) return std::nullopt;
  return in_flight_.front().arrival;
}

}  // namespace orv::sim
