#pragma once
// The host's end of the serial line in simulated time: sends bytes as
// frames at its own baud rate, back to back, and samples what the unit sends
// at that same rate, so a baud mismatch garbles both directions.
#include <cstdint>
#include <span>
#include <vector>

#include "sim/line.h"

namespace orv::sim {

class HostEndpoint final : public LineEndpoint {
 public:
  explicit HostEndpoint(double baud = 1200.0) : baud_(baud) {}

  void connect(LineEndpoint* unit) { unit_ = unit; }
  void set_baud(double baud) { baud_ = baud; }
  double baud() const { return baud_; }

  // Queues the bytes on the wire from `now` on (after whatever is still
  // being sent); returns when the last one's stop bit ends.
  SimTime send(std::span<const std::uint8_t> bytes, SimTime now);
  // The characters from the unit sampled by `now`.
  std::vector<LineByte> take(SimTime now);
  // Values of the characters by `now` that arrived without errors.
  std::vector<std::uint8_t> take_clean(SimTime now);

  void receive(const LineFrame& frame) override { rx_.push(frame); }

 private:
  double baud_;
  LineEndpoint* unit_ = nullptr;
  SimTime tx_free_{0};
  LineReceiver rx_;
};

}  // namespace orv::sim
