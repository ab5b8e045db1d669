#pragma once
// A simulated unit at the far end of a terminal line: it takes the bytes the
// host wrote at the speed the host's terminal is set to, and gives back what
// the host's receiver, sampling at that speed, makes of the characters the
// unit sends. A host at the wrong speed gets garbage, as on a real line;
// only a damaged character, which a terminal cannot mark, is lost.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/host_endpoint.h"
#include "sim/realtime_unit.h"

namespace orv::sim {

class TerminalUnit {
 public:
  explicit TerminalUnit(std::shared_ptr<RealTimeUnit> unit);

  // Bytes the host wrote, now, at the terminal's speed.
  void FromHost(std::span<const std::uint8_t> bytes, std::uint32_t baud);
  // What the host's receiver at `baud` has sampled by now.
  std::vector<std::uint8_t> ToHost(std::uint32_t baud);

  // The operator's steps at the unit.
  void PowerOff();
  void PowerOn();
  void PowerOnHoldingSelect();
  // The resident firmware listens (or has given up starting) after PowerOn.
  bool Started();

  RealTimeUnit& unit() { return *unit_; }

 private:
  std::shared_ptr<RealTimeUnit> unit_;
  HostEndpoint receiver_;
};

}  // namespace orv::sim
