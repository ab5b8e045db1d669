#pragma once
// The MC68HC11 CPU: registers, fetch and dispatch, stack and interrupts. The
// instruction set itself lives in the opcode tables (opcodes.h).
#include <cstdint>
#include <optional>

#include "sim/hc11/bus.h"
#include "sim/hc11/vectors.h"

namespace orv::sim::hc11 {

// Condition code register bits (reference manual, CCR).
namespace ccr {
inline constexpr std::uint8_t C = 0x01;
inline constexpr std::uint8_t V = 0x02;
inline constexpr std::uint8_t Z = 0x04;
inline constexpr std::uint8_t N = 0x08;
inline constexpr std::uint8_t I = 0x10;
inline constexpr std::uint8_t H = 0x20;
inline constexpr std::uint8_t X = 0x40;
inline constexpr std::uint8_t S = 0x80;
}  // namespace ccr

struct Registers {
  std::uint8_t a = 0;
  std::uint8_t b = 0;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t sp = 0;
  std::uint16_t pc = 0;
  std::uint8_t ccr = 0xD0;  // S, X and I set, as after reset

  std::uint16_t d() const { return static_cast<std::uint16_t>(a << 8 | b); }
  void set_d(std::uint16_t v) {
    a = static_cast<std::uint8_t>(v >> 8);
    b = static_cast<std::uint8_t>(v);
  }
  bool operator==(const Registers&) const = default;
};

// A reported simulation fault: the program did something the chip has no
// defined answer for.
struct Fault {
  std::uint16_t address;  // of the instruction's first byte (prebyte included)
  std::uint8_t prebyte;   // 0 on the base page, else 0x18, 0x1A or 0xCD
  std::uint8_t opcode;
};

enum class CpuState {
  running,
  waiting,  // WAI: registers stacked, waiting for an interrupt
  stopped,  // STOP with S clear: clocks halted until an interrupt or reset
  testing,  // TEST in a special mode: only reset ends it
  faulted,
};

class Cpu {
 public:
  explicit Cpu(Bus& bus) : bus_(bus) {}

  Registers regs;

  // Fetches the reset vector and clears the state, as the chip does on reset.
  void reset();
  // Starts executing at `pc` from a clean state, as a firmware jump does.
  void start_at(std::uint16_t pc);
  // Executes one instruction (or waits one idle slice when not running) and
  // returns its E-clock cycles, which it has also passed to the bus's tick.
  unsigned step();

  CpuState state() const { return state_; }
  const std::optional<Fault>& fault() const { return fault_; }
  // The last instruction executed was STOP (whatever the S bit made of it).
  bool last_was_stop() const { return last_was_stop_; }
  // The last step took an interrupt (stacked, or woke from WAI, and fetched
  // the vector) instead of executing an instruction.
  bool last_was_interrupt() const { return last_was_interrupt_; }

  // Interrupt request lines, level sensitive, as the chip's pins and its
  // peripherals drive them. `irq_vector` is the $FFxx vector of the source.
  void set_irq(bool asserted, std::uint16_t irq_vector = vector::irq) {
    irq_ = asserted;
    irq_vector_ = irq_vector;
  }
  void set_xirq(bool asserted) { xirq_ = asserted; }

  // Used by the instruction set.
  Bus& bus() { return bus_; }
  std::uint8_t fetch8() { return bus_.read(regs.pc++); }
  std::uint16_t fetch16() {
    std::uint16_t hi = fetch8();
    return static_cast<std::uint16_t>(hi << 8 | fetch8());
  }
  std::uint16_t read16(std::uint16_t address) {
    std::uint16_t hi = bus_.read(address);
    return static_cast<std::uint16_t>(hi << 8 | bus_.read(static_cast<std::uint16_t>(address + 1)));
  }
  void write16(std::uint16_t address, std::uint16_t v) {
    bus_.write(address, static_cast<std::uint8_t>(v >> 8));
    bus_.write(static_cast<std::uint16_t>(address + 1), static_cast<std::uint8_t>(v));
  }
  void push8(std::uint8_t v) { bus_.write(regs.sp--, v); }
  void push16(std::uint16_t v) {
    push8(static_cast<std::uint8_t>(v));
    push8(static_cast<std::uint8_t>(v >> 8));
  }
  std::uint8_t pull8() { return bus_.read(++regs.sp); }
  std::uint16_t pull16() {
    std::uint16_t hi = pull8();
    return static_cast<std::uint16_t>(hi << 8 | pull8());
  }
  void stack_all();  // PC, Y, X, A, B, CCR as an interrupt stacks them
  void unstack_all();
  void take_vector(std::uint16_t vector);
  void enter_wait() { state_ = CpuState::waiting; }
  void enter_stop() { state_ = CpuState::stopped; }
  void enter_test() { state_ = CpuState::testing; }
  void mark_stop() { last_was_stop_ = true; }
  void illegal(std::uint16_t address, std::uint8_t prebyte, std::uint8_t opcode);

 private:
  bool service_interrupts();

  Bus& bus_;
  CpuState state_ = CpuState::running;
  std::optional<Fault> fault_;
  bool last_was_stop_ = false;
  bool last_was_interrupt_ = false;
  bool irq_ = false;
  bool xirq_ = false;
  std::uint16_t irq_vector_ = vector::irq;
};

}  // namespace orv::sim::hc11
