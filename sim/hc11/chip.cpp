#include "sim/hc11/chip.h"

#include <algorithm>

namespace orv::sim::hc11 {
namespace {

constexpr std::uint16_t kRegisterBlock = 0x1000;
// Boot ROM vectors $BFD6-$BFFD point to three-byte jump slots in RAM from
// $00C4 on, so a downloaded program can take interrupts (SCI first, reset
// last, as in the vector table).
constexpr std::uint16_t kBootVectorsFirst = 0xBFD6;
constexpr std::uint16_t kBootVectorsLast = 0xBFFD;
constexpr std::uint16_t kPseudoVectorsFirst = 0x00C4;

constexpr std::uint8_t kConfig = 0x3F;

std::uint8_t hprio_after_reset(BootMode mode) {
  // PSEL3:PSEL0 = 0101 in every mode; IRV set in the special modes.
  switch (mode) {
    case BootMode::single_chip:
      return 0x05;
    case BootMode::expanded:
      return 0x25;
    case BootMode::bootstrap:
      return 0xD5;
    case BootMode::special_test:
      return 0x75;
  }
  return 0x05;
}

bool has_eeprom(Processor t) {
  return FactsOf(t).onChipEeprom;
}
bool in_eeprom(std::uint16_t address) {
  return address >= kOnChipEepromFirst && address < kOnChipEepromEnd;
}

SimTime time_of_cycle(std::uint64_t cycle) {
  if (cycle >= static_cast<std::uint64_t>(SimTime::max() / kCycleTime)) return SimTime::max();
  return static_cast<std::int64_t>(cycle) * kCycleTime;
}

}  // namespace

Chip::Chip(Processor type, BootMode mode)
    : type_(type),
      ram_(FactsOf(type).ramBytes, 0x00),
      eeprom_(has_eeprom(type) ? kOnChipEepromEnd - kOnChipEepromFirst : 0, 0xFF),
      cpu_(*this) {
  reset(mode);
}

BootMode Chip::mode() const {
  bool smod = hprio_ & hprio::SMOD;
  bool mda = hprio_ & hprio::MDA;
  if (smod) return mda ? BootMode::special_test : BootMode::bootstrap;
  return mda ? BootMode::expanded : BootMode::single_chip;
}

void Chip::reset(BootMode mode) {
  std::fill(std::begin(regs_), std::end(regs_), 0);
  regs_[kConfig] = has_eeprom(type_) ? 0x0D : 0x0C;  // NOSEC, NOCOP, EEON
  hprio_ = hprio_after_reset(mode);
  watch_.disturbed = true;
  sci_.reset();
  timer_.reset(cycles_, FactsOf(type_).eSeries);
  request_interrupts();
  cpu_.regs = Registers{};
  if (mode == BootMode::bootstrap) {
    boot_.start(*this);
  } else {
    boot_ = Bootstrap{};
    cpu_.reset();
  }
}

unsigned Chip::step() {
  if (boot_.active()) return boot_.step(*this);
  return cpu_.step();
}

void Chip::tick(unsigned cycles) {
  cycles_ += cycles;
  sci_.advance(now());
  timer_.advance(cycles_);
  request_interrupts();
}

SimTime Chip::next_interrupt_event() const {
  SimTime next = time_of_cycle(timer_.next_interrupt_event());
  if (sci_.interrupts_enabled()) next = std::min(next, sci_.next_event());
  return next;
}

void Chip::restart_loop_watch() {
  watch_.regs = cpu_.regs;
  watch_.cycles = cycles_;
  watch_.steps = 0;
  watch_.horizon = SimTime::max();
  watch_.disturbed = false;
}

void Chip::watch_idle_loop(SimTime t) {
  // Loops longer than this are not worth finding.
  constexpr unsigned kLongestLoop = 64;
  if (watch_.disturbed || boot_.active() || cpu_.state() != CpuState::running) {
    watch_.span = 1;
    restart_loop_watch();
    return;
  }
  ++watch_.steps;
  if (cpu_.regs == watch_.regs) {
    // Every turn reads what the last one read, before anything changes, so
    // it ends with these registers again: skip the turns that end by then,
    // and before an enabled interrupt can be requested. A requested one may
    // be taken in any turn (the loop may open the I bit for a moment).
    const std::uint64_t turn = cycles_ - watch_.cycles;
    const SimTime end =
        requests_ != 0 ? now() : std::min(std::min(watch_.horizon, t), next_interrupt_event());
    if (turn > 0 && end > now()) {
      const std::uint64_t turns =
          static_cast<std::uint64_t>((end - now()).count()) / (turn * kCycleTime.count());
      cycles_ += turns * turn;
      skipped_cycles_ += turns * turn;
      tick(0);
    }
    restart_loop_watch();
    return;
  }
  if (watch_.steps >= watch_.span) {
    // Brent's way: look again from here, over twice as many steps.
    watch_.span = std::min(watch_.span * 2, kLongestLoop);
    restart_loop_watch();
  }
}

void Chip::finish_transmission() {
  // Two characters (the transmit data register and the shifter) at the
  // slowest rate BAUD can select.
  const std::uint64_t limit = cycles_ + 2 * 11 * 16 * 13 * 128;
  while (!(sci_.status() & scsr::TC) && cycles_ < limit) {
    cycles_ += 16;
    sci_.advance(now());
  }
}

std::uint8_t Chip::read(std::uint16_t address) {
  if (address < ram_.size()) return ram_[address];
  if ((address & 0xFFC0) == kRegisterBlock) return read_register(address & 0x3F);
  if ((hprio_ & hprio::RBOOT) && address >= 0xBF00 && address <= 0xBFFF)
    return boot_rom_read(address);
  if (!eeprom_.empty() && in_eeprom(address)) {
    return eeprom_[address - kOnChipEepromFirst];
  }
  if (expanded_bus()) {
    const std::uint8_t value = external_.read(address, now());
    watch_.horizon = std::min(watch_.horizon, external_.next_change(address, now()));
    return value;
  }
  return ExternalBus::kUndriven;
}

void Chip::write(std::uint16_t address, std::uint8_t value) {
  watch_.disturbed = true;
  if (address < ram_.size()) {
    ram_[address] = value;
    return;
  }
  if ((address & 0xFFC0) == kRegisterBlock) {
    write_register(address & 0x3F, value);
    return;
  }
  if ((hprio_ & hprio::RBOOT) && address >= 0xBF00) return;
  // Programming the on-chip EEPROM takes the PPROG sequence, which no program
  // of ours uses: plain writes leave it unchanged.
  if (!eeprom_.empty() && in_eeprom(address)) return;
  if (expanded_bus()) external_.write(address, value, now());
}

std::uint8_t Chip::boot_rom_read(std::uint16_t address) const {
  if (address < kBootVectorsFirst || address > kBootVectorsLast) return 0xFF;
  unsigned slot = (address - kBootVectorsFirst) / 2;
  auto target = static_cast<std::uint16_t>(kPseudoVectorsFirst + 3 * slot);
  return (address & 1) == 0 ? static_cast<std::uint8_t>(target >> 8)
                            : static_cast<std::uint8_t>(target);
}

std::uint8_t Chip::read_register(std::uint8_t reg) {
  switch (reg) {
    case kBaud:
    case kSccr1:
    case kSccr2:
    case kScsr:
    case kScdr:
      sci_.advance(now());
      // Reading SCDR takes a character: no loop over it is idle.
      watch_.horizon = std::min(watch_.horizon, reg == kScdr ? now() : sci_.next_event());
      return sci_.read(reg);
    case kHprio:
      return hprio_;
    default:
      if (Timer::owns(reg)) {
        const std::uint8_t value = timer_.read(reg, cycles_);
        watch_.horizon = std::min(watch_.horizon, time_of_cycle(timer_.next_change(reg, cycles_)));
        return value;
      }
      return regs_[reg];
  }
}

void Chip::write_register(std::uint8_t reg, std::uint8_t value) {
  if (Timer::owns(reg)) {
    timer_.write(reg, value, cycles_, special_mode());
    request_interrupts();
    return;
  }
  switch (reg) {
    case kBaud:
    case kSccr1:
    case kSccr2:
    case kScsr:
    case kScdr:
      sci_.write(reg, value, now());
      request_interrupts();
      return;
    case kHprio: {
      // RBOOT, MDA and IRV are writable in the special modes only; SMOD can
      // be cleared but never set by software.
      std::uint8_t v = hprio_;
      if (hprio_ & hprio::SMOD) {
        constexpr std::uint8_t kSpecialBits = hprio::RBOOT | hprio::MDA | hprio::IRV;
        v = static_cast<std::uint8_t>((v & ~kSpecialBits) | (value & kSpecialBits));
        if (!(value & hprio::SMOD)) v &= static_cast<std::uint8_t>(~hprio::SMOD);
      }
      hprio_ = static_cast<std::uint8_t>((v & 0xF0) | (value & 0x0F));
      return;
    }
    default:
      regs_[reg] = value;
  }
}

}  // namespace orv::sim::hc11
