#pragma once
// One direction of the serial wire between the host and a unit: bytes take
// ten bit times at the sender's speed (start bit, 8 data bits, stop bit),
// follow each other no faster than that, and may be damaged on the way by
// the faults set for this direction. Every byte can be logged with its time.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <set>

#include "sim/sim_time.h"

namespace orv::sim {

enum class Direction : std::uint8_t { kToUnit, kToHost };

// Faults of one direction. Rates are probabilities; the indices count the
// bytes sent in this direction from 0.
struct LineFaults {
  double bit_error_rate = 0.0;       // per data bit: the bit arrives inverted, undetected
  double drop_rate = 0.0;            // per byte: the byte never arrives
  double noise_rate = 0.0;           // per byte: it arrives with a framing error
  std::set<std::uint64_t> noise_at;  // these bytes arrive with a framing error
  std::set<std::uint64_t> drop_at;   // these bytes never arrive
};

struct WireRecord {
  SimTime time;  // when the byte's stop bit ended at the receiver
  Direction direction;
  std::uint8_t byte;  // as it arrived (after bit errors)
  std::uint32_t baud;
  bool dropped = false;
  bool framing_error = false;
};

using WireLog = std::function<void(const WireRecord&)>;

struct WireByte {
  SimTime arrival;
  std::uint8_t byte;
  std::uint32_t baud;  // the sender's speed; a receiver at another speed sees garbage
  bool framing_error;
};

// A receiver takes a character sent within a few per cent of its own speed
// (9615 baud from a 2 MHz E clock is 9600).
inline bool SameSpeed(std::uint32_t sender, std::uint32_t receiver) {
  double difference = static_cast<double>(sender) - static_cast<double>(receiver);
  return (difference < 0 ? -difference : difference) <= 0.03 * receiver;
}

inline constexpr SimTime ByteTime(std::uint32_t baud) {
  return std::chrono::nanoseconds{10'000'000'000LL / baud};
}

class Wire {
 public:
  Wire(Direction direction, std::uint32_t seed) : direction_(direction), random_(seed) {}

  void SetFaults(LineFaults faults) { faults_ = std::move(faults); }
  void SetLog(WireLog log) { log_ = std::move(log); }

  // Starts the byte as soon as the line is free at or after `now`; returns
  // the time its stop bit ends.
  SimTime Transmit(std::uint8_t byte, std::uint32_t baud, SimTime now);

  // The next byte that has arrived by `now`, oldest first.
  std::optional<WireByte> Receive(SimTime now);
  // The next byte in flight, whenever it arrives: for a receiver that takes
  // characters ahead of time and samples them itself.
  std::optional<WireByte> TakeNext();
  // Arrival time of the next byte in flight, if any.
  std::optional<SimTime> NextArrival() const;
  // When the line is free for the next byte.
  SimTime free_at() const { return free_at_; }
  // Bytes sent so far: the index the next byte gets in LineFaults.
  std::uint64_t sent() const { return sent_; }
  void Clear() { in_flight_.clear(); }

 private:
  bool Chance(double rate);

  Direction direction_;
  std::mt19937 random_;
  LineFaults faults_;
  WireLog log_;
  SimTime free_at_{0};
  std::uint64_t sent_ = 0;
  std::deque<WireByte> in_flight_;
};

}  // namespace orv::sim
