#pragma once
// Static RAM on a board's external bus.
#include <cstdint>
#include <vector>

#include "sim/hc11/external_bus.h"

namespace orv::sim {

class RamDevice final : public hc11::ExternalDevice {
 public:
  RamDevice(std::uint16_t base, std::size_t size, std::uint8_t fill = 0x00)
      : base_(base), bytes_(size, fill) {}

  std::uint16_t base() const { return base_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  std::uint8_t read(std::uint16_t address, SimTime) override { return bytes_[index(address)]; }
  void write(std::uint16_t address, std::uint8_t value, SimTime) override {
    bytes_[index(address)] = value;
  }
  SimTime next_change(std::uint16_t, SimTime) override { return SimTime::max(); }

 private:
  // The RAM decodes only as many address lines as it has.
  std::size_t index(std::uint16_t address) const { return (address - base_) % bytes_.size(); }

  std::uint16_t base_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace orv::sim
