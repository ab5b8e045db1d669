#include "sim/hc11/external_bus.h"

namespace orv::sim::hc11 {

void ExternalBus::attach(std::uint16_t first, std::uint16_t last, ExternalDevice& device) {
  std::uint8_t index = 0;
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i] == &device) index = static_cast<std::uint8_t>(i + 1);
  }
  if (index == 0) {
    devices_.push_back(&device);
    index = static_cast<std::uint8_t>(devices_.size());
  }
  for (unsigned a = first; a <= last; ++a) map_[a] = index;
}

}  // namespace orv::sim::hc11
