#pragma once
// The chip's expanded bus: a board attaches its devices (latches, RAM,
// EEPROM) to address ranges. The chip drives it only in the expanded modes.
#include <array>
#include <cstdint>
#include <vector>

#include "sim/sim_time.h"

namespace orv::sim::hc11 {

class ExternalDevice {
 public:
  virtual ~ExternalDevice() = default;
  // `now` is the simulated time of the bus cycle.
  virtual std::uint8_t read(std::uint16_t address, SimTime now) = 0;
  virtual void write(std::uint16_t address, std::uint8_t value, SimTime now) = 0;
};

class ExternalBus {
 public:
  // A nothing-driven data bus floats high.
  static constexpr std::uint8_t kUndriven = 0xFF;

  ExternalBus() { map_.fill(0); }
  // Maps [first, last] to the device, over whatever was there before. The
  // device must outlive the bus.
  void attach(std::uint16_t first, std::uint16_t last, ExternalDevice& device);

  std::uint8_t read(std::uint16_t address, SimTime now) {
    std::uint8_t i = map_[address];
    return i == 0 ? kUndriven : devices_[i - 1]->read(address, now);
  }
  void write(std::uint16_t address, std::uint8_t value, SimTime now) {
    std::uint8_t i = map_[address];
    if (i != 0) devices_[i - 1]->write(address, value, now);
  }

 private:
  std::vector<ExternalDevice*> devices_;
  std::array<std::uint8_t, 0x10000> map_;  // device index + 1 per address, 0 = none
};

}  // namespace orv::sim::hc11
