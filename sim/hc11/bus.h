#pragma once
// What the CPU core sees of the chip around it: a byte bus and a clock.
#include <cstdint>

namespace orv::sim::hc11 {

class Bus {
 public:
  virtual ~Bus() = default;
  virtual std::uint8_t read(std::uint16_t address) = 0;
  virtual void write(std::uint16_t address, std::uint8_t value) = 0;
  // Called once per instruction with the E-clock cycles it took.
  virtual void tick(unsigned cycles) = 0;
  // Vector fetches go to $BFxx instead of $FFxx in the special modes.
  virtual bool special_mode() const = 0;
};

}  // namespace orv::sim::hc11
