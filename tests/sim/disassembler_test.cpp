// Instructions decoded into the manual's notation, and decoded lengths held
// against what the CPU itself fetches.
#include "sim/hc11/disassembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "flat_bus.h"
#include "sim/hc11/opcodes.h"

namespace orv::sim::hc11 {
namespace {

using testing::FlatBus;

TEST(Disassembler, WritesEachModeAsTheManualDoes) {
  struct Case {
    std::vector<std::uint8_t> code;  // at $0100
    const char* text;
    std::size_t length;
  };
  const Case cases[] = {
      {{0x86, 0x41}, "LDAA #$41", 2},
      {{0x18, 0xCE, 0x12, 0x34}, "LDY #$1234", 4},
      {{0x96, 0x2E}, "LDAA $2E", 2},
      {{0xF7, 0x10, 0x2F}, "STAB $102F", 3},
      {{0x1A, 0xA3, 0x10}, "CPD $10,X", 3},
      {{0xCD, 0xA3, 0x10}, "CPD $10,Y", 3},
      {{0x26, 0xFE}, "BNE $0100", 2},
      {{0x20, 0x7F}, "BRA $0181", 2},
      {{0x15, 0x2E, 0x40}, "BCLR $2E #$40", 3},
      {{0x18, 0x1C, 0x03, 0x01}, "BSET $03,Y #$01", 4},
      {{0x1E, 0x05, 0x80, 0xFC}, "BRSET $05,X #$80 $0100", 4},
      {{0x18, 0x1F, 0x05, 0x80, 0x10}, "BRCLR $05,Y #$80 $0115", 5},
      {{0xCF}, "STOP", 1},
      {{0x18, 0x01}, "illegal", 2},
      {{0x41}, "illegal", 1},
  };
  for (const Case& c : cases) {
    FlatBus bus;
    bus.mem.fill(0xEE);
    std::size_t reads = 0;
    for (std::size_t i = 0; i < c.code.size(); ++i) bus.mem[0x0100 + i] = c.code[i];
    const Disassembled d = disassemble(0x0100, [&](std::uint16_t a) {
      ++reads;
      return bus.read(a);
    });
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.bytes, std::vector<std::uint8_t>(c.code.begin(), c.code.begin() + c.length))
        << c.text;
    EXPECT_EQ(reads, c.length) << c.text;  // nothing read past the instruction
  }
}

// With every operand 0 (a branch offset of 0 goes to the next instruction
// whether taken or not), an instruction that does not jump leaves PC just
// past itself: the CPU fetched exactly the bytes the disassembler decoded.
TEST(Disassembler, DecodesAsManyBytesAsTheCpuFetchesForEveryOpcode) {
  const std::string jumps[] = {"JMP", "JSR", "RTS", "RTI", "SWI", "WAI", "TEST", "STOP"};
  for (const OpcodeRow& row : opcode_rows()) {
    if (std::find(std::begin(jumps), std::end(jumps), row.mnemonic) != std::end(jumps)) continue;
    FlatBus bus;
    if (row.page == Page::base) {
      bus.load(0x0100, {row.opcode});
    } else {
      bus.load(0x0100, {prebyte_of(row.page), row.opcode});
    }
    const std::uint16_t start = 0x0100;
    Cpu cpu(bus);
    cpu.regs.sp = 0x01FF;
    cpu.start_at(start);
    const Disassembled d = disassemble(start, [&](std::uint16_t a) { return bus.read(a); });
    cpu.step();
    EXPECT_EQ(cpu.regs.pc, start + d.bytes.size()) << d.text;
  }
}

}  // namespace
}  // namespace orv::sim::hc11
