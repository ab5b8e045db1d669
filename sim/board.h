#pragma once
// The processor board of a unit as the emulated chip sees it on its
// expanded bus, and the processor itself, for bootstrap mode:
//   delegate: 8 KB EEPROM at $E000-$FFFF, nothing at $6000, latch at $2000
//   central: 32 KB EEPROM at $8000-$FFFF, 8 KB RAM at $6000, latch at $2000
// A1 and E1 chips cover part of it with their on-chip EEPROM (core/processors.h).
#include <cstdint>

#include "sim/eeprom.h"
#include "sim/hc11/chip.h"
#include "sim/ram_device.h"
#include "sim/sim_unit.h"

namespace orv::sim {

class Board final : public BootstrapTarget {
 public:
  static constexpr std::uint16_t kLatchAddress = 0x2000;
  static constexpr std::uint16_t kRamAddress = 0x6000;
  static constexpr std::size_t kRamBytes = 0x2000;

  Board(UnitKind kind, Processor cpu, Eeprom& eeprom);

  void Reset(SimTime now) override;
  void Receive(const WireByte& byte) override;
  void RunUntil(SimTime now, Wire& to_host) override;

  hc11::Chip& chip() { return chip_; }
  // The last value the board latch took; 0 before any write.
  std::uint8_t latch() const { return latch_.value; }

 private:
  class EepromPort final : public hc11::ExternalDevice {
   public:
    EepromPort(Eeprom& e, std::uint16_t base, const SimTime& offset)
        : eeprom_(e), base_(base), offset_(offset) {}
    std::uint8_t read(std::uint16_t a, SimTime now) override {
      return eeprom_.Read(a - base_, now + offset_);
    }
    void write(std::uint16_t a, std::uint8_t v, SimTime now) override {
      eeprom_.Write(a - base_, v, now + offset_);
    }
    SimTime next_change(std::uint16_t, SimTime now) override {
      const SimTime change = eeprom_.NextChange(now + offset_);
      return change == SimTime::max() ? change : change - offset_;
    }

   private:
    Eeprom& eeprom_;
    std::uint16_t base_;
    const SimTime& offset_;
  };
  struct Latch final : hc11::ExternalDevice {
    std::uint8_t value = 0;
    std::uint8_t read(std::uint16_t, SimTime) override { return hc11::ExternalBus::kUndriven; }
    void write(std::uint16_t, std::uint8_t v, SimTime) override { value = v; }
    SimTime next_change(std::uint16_t, SimTime) override { return SimTime::max(); }
  };
  // The chip's TxD, put on the unit's wire towards the host.
  struct TxLine final : LineEndpoint {
    Wire* wire = nullptr;
    const SimTime* offset = nullptr;
    void receive(const LineFrame& frame) override;
  };

  SimTime offset_{0};  // unit time minus chip time
  hc11::Chip chip_;
  EepromPort eeprom_port_;
  RamDevice ram_;
  Latch latch_;
  TxLine tx_;
};

}  // namespace orv::sim
