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
  // The earliest time from which a read of `address` may answer otherwise
  // than at `now` with no write in between. A device that cannot tell says
  // `now`, so the chip never skips time over a loop that reads it.
  virtual SimTime next_change(std::uint16_t /*address*/, SimTime now) { return now; }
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
  SimTime next_change(std::uint16_t address, SimTime now) {
    std::uint8_t i = map_[address];
    return i == 0 ? SimTime::max() : devices_[i - 1]->next_change(address, now);
  }

 private:
  std::vector<ExternalDevice*> devices_;
  std::array<std::uint8_t, 0x10000> map_;  // device index + 1 per address, 0 = none
};

}  // namespace orv::sim::hc11
