#pragma once
// One MC68HC11 chip: the CPU, on-chip RAM at $0000, the register block at
// $1000 with the SCI and the timer, the bootstrap mode, and the expanded bus
// on which a board attaches its devices. Time advances with the CPU's
// E-clock cycles.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/processors.h"
#include "sim/hc11/bootstrap.h"
#include "sim/hc11/bus.h"
#include "sim/hc11/cpu.h"
#include "sim/hc11/external_bus.h"
#include "sim/hc11/sci.h"
#include "sim/hc11/timer.h"
#include "sim/hc11/vectors.h"
#include "sim/line.h"

namespace orv::sim::hc11 {

// The mode pins MODA and MODB sample at reset.
enum class BootMode { single_chip, expanded, bootstrap, special_test };

inline constexpr std::uint8_t kHprio = 0x3C;
namespace hprio {
inline constexpr std::uint8_t RBOOT = 0x80;
inline constexpr std::uint8_t SMOD = 0x40;
inline constexpr std::uint8_t MDA = 0x20;
inline constexpr std::uint8_t IRV = 0x10;
}  // namespace hprio

inline constexpr SimTime kCycleTime{500};  // E clock of 2 MHz

class Chip final : private Bus, public LineEndpoint {
 public:
  explicit Chip(Processor type, BootMode mode = BootMode::bootstrap);

  // Reset with the mode pins at `mode`. RAM keeps its contents, as on a real
  // reset; time goes on.
  void reset(BootMode mode);

  Processor type() const { return type_; }
  std::size_t ram_size() const { return ram_.size(); }
  std::span<std::uint8_t> ram() { return ram_; }
  // On-chip EEPROM from kOnChipEepromFirst: present and enabled on A1 and E1 only.
  std::span<std::uint8_t> eeprom() { return eeprom_; }
  Cpu& cpu() { return cpu_; }
  ExternalBus& external_bus() { return external_; }
  const Sci& sci() const { return sci_; }
  const Bootstrap& bootstrap() const { return boot_; }

  // The mode the HPRIO bits SMOD and MDA select now.
  BootMode mode() const;
  bool expanded_bus() const { return (hprio_ & hprio::MDA) != 0; }

  // TxD goes to the far end's receiver; RxD takes frames from it.
  void connect_tx(LineEndpoint* far_end) { sci_.connect(far_end); }
  void receive(const LineFrame& frame) override { sci_.receive(frame); }

  // One CPU instruction, or a slice of the bootstrap firmware; returns cycles.
  unsigned step();
  // Runs until `t`. A loop that polls what cannot change before the next
  // event of the SCI, the timer or a device (a receive-ready flag, a timer
  // flag, an EEPROM's data polling) is passed over in whole turns: the
  // cycles it would take are counted and everything the program sees stays
  // as if it had run. An enabled interrupt's next event ends the turns
  // passed over as well, and while one is requested none is.
  void run_until(SimTime t) {
    run_until(t, [] { return false; });
  }
  // The same, ending early after the first instruction for which
  // `halt()` is true.
  template <typename Halt>
  void run_until(SimTime t, Halt halt) {
    // Between calls the line and the devices may have changed.
    watch_.disturbed = true;
    while (now() < t) {
      step();
      if (halt()) return;
      watch_idle_loop(t);
    }
  }
  // Cycles passed over as idle loop turns since the chip was made.
  std::uint64_t skipped_cycles() const { return skipped_cycles_; }
  // Lets the SCI send what it still holds, with the CPU halted.
  void finish_transmission();
  std::uint64_t cycles() const { return cycles_; }
  SimTime now() const { return SimTime{static_cast<std::int64_t>(cycles_) * kCycleTime.count()}; }

  // Memory as the CPU sees it (register reads have their side effects).
  std::uint8_t read(std::uint16_t address) override;
  void write(std::uint16_t address, std::uint8_t value) override;

 private:
  friend class Bootstrap;
  void tick(unsigned cycles) override;
  bool special_mode() const override { return (hprio_ & hprio::SMOD) != 0; }
  std::uint8_t read_register(std::uint8_t reg);
  void write_register(std::uint8_t reg, std::uint8_t value);
  std::uint8_t boot_rom_read(std::uint16_t address) const;
  void watch_idle_loop(SimTime t);
  void restart_loop_watch();
  // Drives the CPU's interrupt request from the peripherals' flags.
  void request_interrupts() {
    requests_ = timer_.requests();
    if (sci_.interrupt_pending()) requests_ |= source_bit(vector::sci);
    if (requests_ == 0) {
      cpu_.set_irq(false);
    } else {
      cpu_.set_irq(true, first_served(requests_));
    }
  }
  SimTime next_interrupt_event() const;

  Processor type_;
  std::vector<std::uint8_t> ram_;
  std::vector<std::uint8_t> eeprom_;
  std::uint8_t regs_[64] = {};
  std::uint8_t hprio_ = 0;
  std::uint64_t cycles_ = 0;
  // Idle loop detection: the registers at a recent instruction, and since
  // then whether anything was written (or came from outside) and when the
  // earliest value read may change. The same registers again with nothing
  // written is one turn of a loop that repeats unchanged until that time.
  struct LoopWatch {
    Registers regs;
    std::uint64_t cycles = 0;
    unsigned steps = 0;
    unsigned span = 1;
    SimTime horizon = SimTime::max();
    bool disturbed = true;
  };
  LoopWatch watch_;
  std::uint64_t skipped_cycles_ = 0;
  std::uint32_t requests_ = 0;  // interrupt sources requesting (vectors.h)
  Sci sci_;
  Timer timer_;
  ExternalBus external_;
  Cpu cpu_;
  Bootstrap boot_;
};

}  // namespace orv::sim::hc11
