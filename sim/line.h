#pragma once
// The serial line between a unit's SCI and the host: characters as frames on
// the wire (8 data bits, no parity, one stop bit), and a receiver that samples
// the wire the way a UART does, so a character sent at one baud rate and
// received at another arrives garbled, with a framing or noise error.
#include <cstdint>
#include <deque>
#include <optional>

#include "sim/sim_time.h"

namespace orv::sim {

inline constexpr int kBitsPerFrame = 10;  // start, 8 data, stop

struct LineFrame {
  std::uint8_t value = 0;
  SimTime start{0};  // leading edge of the start bit
  double baud = 9600.0;

  SimTime bit_time() const { return SimTime{static_cast<std::int64_t>(1e9 / baud)}; }
  SimTime end() const {
    return start + SimTime{static_cast<std::int64_t>(kBitsPerFrame * 1e9 / baud)};
  }
};

// A character as a receiver took it from the wire.
struct LineByte {
  std::uint8_t value = 0;
  bool noise = false;    // the samples of a bit disagreed (NF)
  bool framing = false;  // the stop bit read as 0 (FE)
  SimTime time{0};       // when the stop bit was sampled
  bool operator==(const LineByte&) const = default;
};

// One end of the line: the far end calls `receive` when a character starts
// on this end's input, at the frame's start time (which may lie ahead of the
// receiver's present; frames come in time order and never before "now").
class LineEndpoint {
 public:
  virtual ~LineEndpoint() = default;
  virtual void receive(const LineFrame& frame) = 0;
};

// Samples the frames arriving on one wire at the receiver's own baud rate:
// a falling edge starts a character, the start bit is checked at 3/16, 5/16
// and 7/16 of a bit, every further bit is taken by majority of three samples
// in its middle (the SCI's RT8, RT9 and RT10), and disagreement sets noise.
class LineReceiver {
 public:
  void push(const LineFrame& frame);
  // The next character whose stop bit has been sampled by `now`, if any.
  std::optional<LineByte> poll(SimTime now, double baud);
  void clear();
  // The earliest time at which `poll` can tell more; SimTime::max() when
  // no character has started.
  SimTime next_event(double baud) const;

 private:
  int level_at(SimTime t) const;
  std::optional<SimTime> next_falling_edge(SimTime from) const;
  const LineFrame* frame_at(SimTime t) const;

  std::deque<LineFrame> frames_;
  SimTime search_from_{0};
  std::optional<SimTime> edge_;  // cached next start edge at or after search_from_
  // Once the start bit at edge_ has checked out, nothing is decided before
  // the stop bit is sampled.
  std::optional<SimTime> stop_sample_;
};

}  // namespace orv::sim
