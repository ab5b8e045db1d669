#pragma once
// The bootstrap firmware, modelled in code rather than run from a ROM image:
// it waits for the lead byte 0xFF at 1200 baud, stores the following bytes
// in RAM from $0000 and echoes each, and starts the program at $0000 when the
// download ends.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/sim_time.h"

namespace orv::sim::hc11 {

class Chip;

class Bootstrap {
 public:
  enum class Phase { off, waiting_for_lead, loading };

  void start(Chip& chip);
  bool active() const { return phase_ != Phase::off; }
  Phase phase() const { return phase_; }
  std::size_t bytes_loaded() const { return loaded_; }
  // When the program at $0000 was started, once it has been.
  std::optional<SimTime> started_at() const { return started_at_; }

  // Runs the firmware for a slice of cycles; returns them.
  unsigned step(Chip& chip);

 private:
  void finish(Chip& chip);

  Phase phase_ = Phase::off;
  std::size_t loaded_ = 0;
  SimTime last_byte_{0};
  std::optional<std::uint8_t> echo_;
  std::optional<SimTime> started_at_;
};

}  // namespace orv::sim::hc11
