#include "sim/hc11/cpu.h"

#include "sim/hc11/opcodes.h"

namespace orv::sim::hc11 {
namespace {

// Cycles the core waits per step while it is not executing (WAI, STOP,
// TEST): short enough that peripherals and the line keep their timing.
constexpr unsigned kIdleSliceCycles = 4;
// Stacking the registers and fetching the vector (reference manual,
// interrupt timing).
constexpr unsigned kInterruptCycles = 14;
constexpr unsigned kWakeFromWaitCycles = 2;  // registers are already stacked

std::uint16_t special_vector(Bus& bus, std::uint16_t vector) {
  // The special modes fetch their vectors from $BFC0-$BFFF.
  return bus.special_mode() ? static_cast<std::uint16_t>(vector - 0x4000) : vector;
}

}  // namespace

void Cpu::reset() {
  state_ = CpuState::running;
  fault_.reset();
  last_was_stop_ = false;
  regs.ccr = 0xD0;
  regs.pc = read16(special_vector(bus_, vector::reset));
}

void Cpu::start_at(std::uint16_t pc) {
  state_ = CpuState::running;
  fault_.reset();
  last_was_stop_ = false;
  regs.pc = pc;
}

void Cpu::stack_all() {
  push16(regs.pc);
  push16(regs.y);
  push16(regs.x);
  push8(regs.a);
  push8(regs.b);
  push8(regs.ccr);
}

void Cpu::unstack_all() {
  std::uint8_t old_x = regs.ccr & ccr::X;
  std::uint8_t pulled = pull8();
  // RTI may clear X but never set it once it is clear.
  regs.ccr = static_cast<std::uint8_t>((pulled & ~ccr::X) | (pulled & old_x));
  regs.b = pull8();
  regs.a = pull8();
  regs.x = pull16();
  regs.y = pull16();
  regs.pc = pull16();
}

void Cpu::take_vector(std::uint16_t vector) {
  regs.pc = read16(special_vector(bus_, vector));
}

void Cpu::illegal(std::uint16_t address, std::uint8_t prebyte, std::uint8_t opcode) {
  fault_ = Fault{address, prebyte, opcode};
  state_ = CpuState::faulted;
  regs.pc = address;
}

bool Cpu::service_interrupts() {
  bool xirq = xirq_ && !(regs.ccr & ccr::X);
  bool irq = irq_ && !(regs.ccr & ccr::I);
  if (!xirq && !irq) return false;
  if (state_ != CpuState::waiting) stack_all();
  regs.ccr |= ccr::I;
  if (xirq) {
    regs.ccr |= ccr::X;
    take_vector(vector::xirq);
  } else {
    take_vector(irq_vector_);
  }
  return true;
}

unsigned Cpu::step() {
  last_was_stop_ = false;
  last_was_interrupt_ = false;
  switch (state_) {
    case CpuState::faulted:
    case CpuState::testing:
      bus_.tick(kIdleSliceCycles);
      return kIdleSliceCycles;
    case CpuState::waiting:
    case CpuState::stopped: {
      bool waking = state_ == CpuState::waiting;
      if (service_interrupts()) {
        last_was_interrupt_ = true;
        state_ = CpuState::running;
        unsigned c = waking ? kWakeFromWaitCycles : kInterruptCycles;
        bus_.tick(c);
        return c;
      }
      // A masked XIRQ still ends STOP: execution resumes after the STOP.
      if (state_ == CpuState::stopped && xirq_) state_ = CpuState::running;
      bus_.tick(kIdleSliceCycles);
      return kIdleSliceCycles;
    }
    case CpuState::running:
      break;
  }
  if (service_interrupts()) {
    last_was_interrupt_ = true;
    bus_.tick(kInterruptCycles);
    return kInterruptCycles;
  }

  const std::uint16_t start = regs.pc;
  std::uint8_t opcode = fetch8();
  const Page page = page_of_prebyte(opcode);
  std::uint8_t prebyte = 0;
  if (page != Page::base) {
    prebyte = opcode;
    opcode = fetch8();
  }
  const Dispatch& d = dispatch_table(page)[opcode];
  if (d.op == nullptr) {
    illegal(start, prebyte, opcode);
    bus_.tick(2);
    return 2;
  }

  std::uint16_t ea = 0;
  switch (d.mode) {
    case Mode::inh:
      break;
    case Mode::imm8:
    case Mode::rel:
      ea = regs.pc++;
      break;
    case Mode::imm16:
      ea = regs.pc;
      regs.pc = static_cast<std::uint16_t>(regs.pc + 2);
      break;
    case Mode::dir:
      ea = fetch8();
      break;
    case Mode::ext:
      ea = fetch16();
      break;
    case Mode::ind_x:
      ea = static_cast<std::uint16_t>(regs.x + fetch8());
      break;
    case Mode::ind_y:
      ea = static_cast<std::uint16_t>(regs.y + fetch8());
      break;
  }
  d.op(*this, ea);
  bus_.tick(d.cycles);
  return d.cycles;
}

}  // namespace orv::sim::hc11
