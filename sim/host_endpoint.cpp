#include "sim/host_endpoint.h"

#include <algorithm>

namespace orv::sim {

SimTime HostEndpoint::send(std::span<const std::uint8_t> bytes, SimTime now) {
  SimTime t = std::max(now, tx_free_);
  for (std::uint8_t b : bytes) {
    LineFrame f{b, t, baud_};
    if (unit_ != nullptr) unit_->receive(f);
    t = f.end();
  }
  tx_free_ = t;
  return t;
}

std::vector<LineByte> HostEndpoint::take(SimTime now) {
  std::vector<LineByte> out;
  while (auto b = rx_.poll(now, baud_)) out.push_back(*b);
  return out;
}

std::vector<std::uint8_t> HostEndpoint::take_clean(SimTime now) {
  std::vector<std::uint8_t> out;
  for (const LineByte& b : take(now)) {
    if (!b.noise && !b.framing) out.push_back(b.value);
  }
  return out;
}

}  // namespace orv::sim
