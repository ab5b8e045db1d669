// The instruction set as data: registers and memory before, the bytes at
// $0100, and the registers, memory and cycles after.
#include <gtest/gtest.h>

#include <vector>

#include "flat_bus.h"

namespace orv::sim::hc11 {
namespace {

using testing::FlatBus;

struct Poke {
  std::uint16_t address;
  std::uint8_t value;
};

struct InstructionCase {
  const char* name;
  Registers before;  // PC is always $0100
  std::vector<Poke> memory_before;
  std::vector<std::uint8_t> code;
  Registers after;  // PC 0 stands for "just past the code"
  std::vector<Poke> memory_after;
  unsigned cycles;
};

// CCR values: S X I always set unless a case says otherwise.
constexpr std::uint8_t F = 0xD0;
constexpr std::uint8_t H = ccr::H, N = ccr::N, Z = ccr::Z, V = ccr::V, C = ccr::C;

const InstructionCase kCases[] = {
    // clang-format off
    // Additions: H, N, Z, V and C.
    {"ADDA overflow into sign", {.a = 0x7F}, {}, {0x8B, 0x01}, {.a = 0x80, .ccr = F | H | N | V}, {}, 2},
    {"ADDA wraps to zero", {.a = 0xFF}, {}, {0x8B, 0x01}, {.ccr = F | H | Z | C}, {}, 2},
    {"ADCB indexed X adds the carry", {.b = 0x0E, .x = 0x0300, .ccr = F | C}, {{0x0300, 0x01}}, {0xE9, 0x00},
     {.b = 0x10, .x = 0x0300, .ccr = F | H}, {}, 4},
    {"ABA half carry", {.a = 0x08, .b = 0x08}, {}, {0x1B}, {.a = 0x10, .b = 0x08, .ccr = F | H}, {}, 2},
    {"ADDD indexed Y carries out", {.a = 0xFF, .b = 0xFF, .y = 0x0300}, {{0x0300, 0x00}, {0x0301, 0x01}},
     {0x18, 0xE3, 0x00}, {.y = 0x0300, .ccr = F | Z | C}, {}, 7},
    // Subtractions: V is set when the sign of the result is wrong.
    {"SUBA 0x80 - 1 overflows", {.a = 0x80}, {}, {0x80, 0x01}, {.a = 0x7F, .ccr = F | V}, {}, 2},
    {"SUBA 0x7F - 0xFF overflows", {.a = 0x7F}, {}, {0x80, 0xFF}, {.a = 0x80, .ccr = F | N | V | C}, {}, 2},
    {"SUBA borrow", {.a = 0x00}, {}, {0x80, 0x01}, {.a = 0xFF, .ccr = F | N | C}, {}, 2},
    {"SBCA takes the borrow", {.a = 0x10, .ccr = F | C}, {}, {0x82, 0x0F}, {.ccr = F | Z}, {}, 2},
    {"CMPA equal leaves A", {.a = 0x42, .ccr = F | N | V | C}, {}, {0x81, 0x42}, {.a = 0x42, .ccr = F | Z}, {}, 2},
    {"SBA", {.a = 0x00, .b = 0x01}, {}, {0x10}, {.a = 0xFF, .b = 0x01, .ccr = F | N | C}, {}, 2},
    {"SUBD 0x8000 - 1 overflows", {.a = 0x80}, {}, {0x83, 0x00, 0x01}, {.a = 0x7F, .b = 0xFF, .ccr = F | V}, {}, 4},
    {"CPX extended", {.x = 0x1234}, {{0x0300, 0x12}, {0x0301, 0x35}}, {0xBC, 0x03, 0x00},
     {.x = 0x1234, .ccr = F | N | C}, {}, 6},
    {"CPD immediate", {.b = 0x01}, {}, {0x1A, 0x83, 0x00, 0x02}, {.b = 0x01, .ccr = F | N | C}, {}, 5},
    {"CPD indexed Y", {.a = 0x80, .y = 0x0300}, {{0x0300, 0x00}, {0x0301, 0x01}}, {0xCD, 0xA3, 0x00},
     {.a = 0x80, .y = 0x0300, .ccr = F | V}, {}, 7},
    {"CPY indexed X", {.x = 0x0300, .y = 0x5555}, {{0x0304, 0x55}, {0x0305, 0x55}}, {0x1A, 0xAC, 0x04},
     {.x = 0x0300, .y = 0x5555, .ccr = F | Z}, {}, 7},
    {"CPX indexed Y", {.x = 0x0001, .y = 0x0300}, {{0x0300, 0x00}, {0x0301, 0x00}}, {0xCD, 0xAC, 0x00},
     {.x = 0x0001, .y = 0x0300, .ccr = F}, {}, 7},
    // Decimal adjust after an addition of two BCD bytes.
    {"DAA 19 + 28 (H set)", {.a = 0x41, .ccr = F | H}, {}, {0x19}, {.a = 0x47, .ccr = F | H}, {}, 2},
    {"DAA 99 + 01", {.a = 0x9A}, {}, {0x19}, {.a = 0x00, .ccr = F | Z | C}, {}, 2},
    {"DAA 80 + 80 (C set)", {.a = 0x00, .ccr = F | C}, {}, {0x19}, {.a = 0x60, .ccr = F | C}, {}, 2},
    {"DAA 45 + 45", {.a = 0x8A}, {}, {0x19}, {.a = 0x90, .ccr = F | N}, {}, 2},
    // Multiply and divide.
    {"MUL C is bit 7 of B", {.a = 0x10, .b = 0x08}, {}, {0x3D}, {.a = 0x00, .b = 0x80, .ccr = F | C}, {}, 10},
    {"MUL FF x FF", {.a = 0xFF, .b = 0xFF}, {}, {0x3D}, {.a = 0xFE, .b = 0x01, .ccr = F}, {}, 10},
    {"IDIV 7 / 2", {.b = 0x07, .x = 0x0002}, {}, {0x02}, {.b = 0x01, .x = 0x0003, .ccr = F}, {}, 41},
    {"IDIV quotient zero", {.b = 0x01, .x = 0x0002, .ccr = F | V}, {}, {0x02}, {.b = 0x01, .ccr = F | Z}, {}, 41},
    {"IDIV by zero", {.a = 0x12, .b = 0x34}, {}, {0x02}, {.a = 0x12, .b = 0x34, .x = 0xFFFF, .ccr = F | C}, {}, 41},
    {"FDIV 1 / 2", {.b = 0x01, .x = 0x0002}, {}, {0x03}, {.x = 0x8000, .ccr = F}, {}, 41},
    {"FDIV 1 / 3 remainder", {.b = 0x01, .x = 0x0003}, {}, {0x03}, {.b = 0x01, .x = 0x5555, .ccr = F}, {}, 41},
    {"FDIV overflow", {.b = 0x02, .x = 0x0002}, {}, {0x03}, {.b = 0x02, .x = 0xFFFF, .ccr = F | V}, {}, 41},
    {"FDIV by zero", {}, {}, {0x03}, {.x = 0xFFFF, .ccr = F | V | C}, {}, 41},
    // One-operand operations on A, B and memory.
    {"NEGA 0x80", {.a = 0x80}, {}, {0x40}, {.a = 0x80, .ccr = F | N | V | C}, {}, 2},
    {"NEGA 0", {.ccr = F | C}, {}, {0x40}, {.ccr = F | Z}, {}, 2},
    {"NEG extended", {}, {{0x0300, 0x01}}, {0x70, 0x03, 0x00}, {.ccr = F | N | C}, {{0x0300, 0xFF}}, 6},
    {"COMB", {.b = 0x0F}, {}, {0x53}, {.b = 0xF0, .ccr = F | N | C}, {}, 2},
    {"COM indexed Y", {.y = 0x0300}, {{0x0302, 0xFF}}, {0x18, 0x63, 0x02}, {.y = 0x0300, .ccr = F | Z | C},
     {{0x0302, 0x00}}, 7},
    {"ASLA", {.a = 0xC0}, {}, {0x48}, {.a = 0x80, .ccr = F | N | C}, {}, 2},
    {"ASLA sets V when the sign flips", {.a = 0x40}, {}, {0x48}, {.a = 0x80, .ccr = F | N | V}, {}, 2},
    {"LSRA", {.a = 0x01}, {}, {0x44}, {.ccr = F | Z | V | C}, {}, 2},
    {"RORA through carry", {.a = 0x01, .ccr = F | C}, {}, {0x46}, {.a = 0x80, .ccr = F | N | C}, {}, 2},
    {"ROLB through carry", {.b = 0x80, .ccr = F | C}, {}, {0x59}, {.b = 0x01, .ccr = F | V | C}, {}, 2},
    {"ASRA keeps the sign", {.a = 0x81}, {}, {0x47}, {.a = 0xC0, .ccr = F | N | C}, {}, 2},
    {"ASL indexed X", {.x = 0x0300}, {{0x0301, 0x81}}, {0x68, 0x01}, {.x = 0x0300, .ccr = F | V | C},
     {{0x0301, 0x02}}, 6},
    {"ASLD", {.a = 0x40}, {}, {0x05}, {.a = 0x80, .ccr = F | N | V}, {}, 3},
    {"LSRD", {.b = 0x01}, {}, {0x04}, {.ccr = F | Z | V | C}, {}, 3},
    {"INCA overflow", {.a = 0x7F}, {}, {0x4C}, {.a = 0x80, .ccr = F | N | V}, {}, 2},
    {"INCA leaves C", {.a = 0xFF, .ccr = F | C}, {}, {0x4C}, {.ccr = F | Z | C}, {}, 2},
    {"DECA overflow", {.a = 0x80}, {}, {0x4A}, {.a = 0x7F, .ccr = F | V}, {}, 2},
    {"DEC extended", {}, {{0x0300, 0x01}}, {0x7A, 0x03, 0x00}, {.ccr = F | Z}, {{0x0300, 0x00}}, 6},
    {"TSTA clears V and C", {.ccr = F | V | C}, {}, {0x4D}, {.ccr = F | Z}, {}, 2},
    {"TST indexed Y", {.y = 0x0300}, {{0x0300, 0x80}}, {0x18, 0x6D, 0x00}, {.y = 0x0300, .ccr = F | N}, {}, 7},
    {"CLR extended", {.ccr = F | N | V | C}, {{0x0300, 0x55}}, {0x7F, 0x03, 0x00}, {.ccr = F | Z},
     {{0x0300, 0x00}}, 6},
    // Loads, stores and logic.
    {"LDAA indexed Y", {.a = 0x55, .y = 0x0300}, {{0x0305, 0x00}}, {0x18, 0xA6, 0x05}, {.y = 0x0300, .ccr = F | Z}, {}, 5},
    {"STAA direct clears V", {.ccr = F | V}, {{0x0040, 0xFF}}, {0x97, 0x40}, {.ccr = F | Z}, {{0x0040, 0x00}}, 3},
    {"LDD extended", {}, {{0x0300, 0x80}, {0x0301, 0x00}}, {0xFC, 0x03, 0x00}, {.a = 0x80, .ccr = F | N}, {}, 5},
    {"LDY indexed X", {.x = 0x0300}, {{0x0302, 0x80}, {0x0303, 0x01}}, {0x1A, 0xEE, 0x02},
     {.x = 0x0300, .y = 0x8001, .ccr = F | N}, {}, 6},
    {"LDX indexed Y", {.y = 0x0300}, {{0x0300, 0x12}, {0x0301, 0x34}}, {0xCD, 0xEE, 0x00},
     {.x = 0x1234, .y = 0x0300, .ccr = F}, {}, 6},
    {"STX indexed Y", {.y = 0x0300}, {{0x0301, 0xFF}, {0x0302, 0xFF}}, {0xCD, 0xEF, 0x01},
     {.y = 0x0300, .ccr = F | Z}, {{0x0301, 0x00}, {0x0302, 0x00}}, 6},
    {"STY indexed X", {.x = 0x0300, .y = 0xBEEF}, {}, {0x1A, 0xEF, 0x00}, {.x = 0x0300, .y = 0xBEEF, .ccr = F | N},
     {{0x0300, 0xBE}, {0x0301, 0xEF}}, 6},
    {"STD extended", {.a = 0x12, .b = 0x34}, {}, {0xFD, 0x03, 0x00}, {.a = 0x12, .b = 0x34, .ccr = F},
     {{0x0300, 0x12}, {0x0301, 0x34}}, 5},
    {"LDS immediate", {}, {}, {0x8E, 0x01, 0xFF}, {.sp = 0x01FF, .ccr = F}, {}, 3},
    {"LDY immediate", {}, {}, {0x18, 0xCE, 0x00, 0x00}, {.ccr = F | Z}, {}, 4},
    {"ANDA clears V", {.a = 0xF0, .ccr = F | V}, {}, {0x84, 0x0F}, {.ccr = F | Z}, {}, 2},
    {"BITB leaves B", {.b = 0x80}, {}, {0xC5, 0xFF}, {.b = 0x80, .ccr = F | N}, {}, 2},
    {"EORA direct", {.a = 0xFF}, {{0x0040, 0x0F}}, {0x98, 0x40}, {.a = 0xF0, .ccr = F | N}, {}, 3},
    {"ORAB indexed Y", {.y = 0x0300}, {{0x0300, 0x01}}, {0x18, 0xEA, 0x00}, {.b = 0x01, .y = 0x0300, .ccr = F}, {}, 5},
    {"TAB", {.a = 0x80, .ccr = F | V}, {}, {0x16}, {.a = 0x80, .b = 0x80, .ccr = F | N}, {}, 2},
    // Bit manipulation, indexed Y included.
    {"BSET direct", {}, {{0x0040, 0x01}}, {0x14, 0x40, 0x80}, {.ccr = F | N}, {{0x0040, 0x81}}, 6},
    {"BCLR indexed Y", {.y = 0x0300}, {{0x0310, 0xAA}}, {0x18, 0x1D, 0x10, 0xFF}, {.y = 0x0300, .ccr = F | Z},
     {{0x0310, 0x00}}, 8},
    {"BRSET indexed Y taken", {.y = 0x0300}, {{0x0305, 0x83}}, {0x18, 0x1E, 0x05, 0x81, 0x10},
     {.y = 0x0300, .pc = 0x0115}, {}, 8},
    {"BRSET indexed Y not taken", {.y = 0x0300}, {{0x0305, 0x03}}, {0x18, 0x1E, 0x05, 0x81, 0x10},
     {.y = 0x0300}, {}, 8},
    {"BRCLR indexed Y taken backwards", {.y = 0x0300}, {{0x0305, 0x7E}}, {0x18, 0x1F, 0x05, 0x81, 0xFE},
     {.y = 0x0300, .pc = 0x0103}, {}, 8},
    {"BRCLR indexed X not taken", {.x = 0x0300}, {{0x0300, 0x01}}, {0x1F, 0x00, 0x01, 0x10}, {.x = 0x0300}, {}, 7},
    {"BRCLR direct taken", {}, {{0x0040, 0x10}}, {0x13, 0x40, 0x01, 0x10}, {.pc = 0x0114}, {}, 6},
    // Branches: the signed and unsigned conditions.
    {"BRA to itself", {}, {}, {0x20, 0xFE}, {.pc = 0x0100}, {}, 3},
    {"BHI not taken on Z", {.ccr = F | Z}, {}, {0x22, 0x10}, {.ccr = F | Z}, {}, 3},
    {"BHI taken", {}, {}, {0x22, 0x10}, {.pc = 0x0112}, {}, 3},
    {"BLS taken on C", {.ccr = F | C}, {}, {0x23, 0x10}, {.pc = 0x0112, .ccr = F | C}, {}, 3},
    {"BLT taken on N alone", {.ccr = F | N}, {}, {0x2D, 0x7F}, {.pc = 0x0181, .ccr = F | N}, {}, 3},
    {"BGE taken on N and V", {.ccr = F | N | V}, {}, {0x2C, 0x04}, {.pc = 0x0106, .ccr = F | N | V}, {}, 3},
    {"BGT not taken on Z", {.ccr = F | Z}, {}, {0x2E, 0x04}, {.ccr = F | Z}, {}, 3},
    {"BLE taken on N xor V", {.ccr = F | V}, {}, {0x2F, 0x80}, {.pc = 0x0082, .ccr = F | V}, {}, 3},
    {"BRN never", {}, {}, {0x21, 0x10}, {}, {}, 3},
    // Stack, subroutines and interrupts.
    {"JSR extended", {.sp = 0x01F0}, {}, {0xBD, 0x12, 0x34}, {.sp = 0x01EE, .pc = 0x1234},
     {{0x01F0, 0x03}, {0x01EF, 0x01}}, 6},
    {"JSR indexed Y", {.y = 0x2000, .sp = 0x01F0}, {}, {0x18, 0xAD, 0x10}, {.y = 0x2000, .sp = 0x01EE, .pc = 0x2010},
     {{0x01F0, 0x03}, {0x01EF, 0x01}}, 7},
    {"BSR", {.sp = 0x01F0}, {}, {0x8D, 0x10}, {.sp = 0x01EE, .pc = 0x0112}, {{0x01F0, 0x02}, {0x01EF, 0x01}}, 6},
    {"RTS", {.sp = 0x01EE}, {{0x01EF, 0x12}, {0x01F0, 0x34}}, {0x39}, {.sp = 0x01F0, .pc = 0x1234}, {}, 5},
    {"PSHX high byte on top", {.x = 0xABCD, .sp = 0x01F0}, {}, {0x3C}, {.x = 0xABCD, .sp = 0x01EE},
     {{0x01F0, 0xCD}, {0x01EF, 0xAB}}, 4},
    {"PULY", {.sp = 0x01EE}, {{0x01EF, 0xAB}, {0x01F0, 0xCD}}, {0x18, 0x38}, {.y = 0xABCD, .sp = 0x01F0}, {}, 6},
    {"PSHB PULA", {.b = 0x77, .sp = 0x01F0}, {}, {0x37}, {.b = 0x77, .sp = 0x01EF}, {{0x01F0, 0x77}}, 3},
    {"SWI stacks everything and sets I", {.a = 0x01, .b = 0x02, .x = 0x3344, .y = 0x5566, .sp = 0x01F0, .ccr = 0xC0},
     {{0xFFF6, 0x20}, {0xFFF7, 0x00}}, {0x3F},
     {.a = 0x01, .b = 0x02, .x = 0x3344, .y = 0x5566, .sp = 0x01E7, .pc = 0x2000, .ccr = 0xD0},
     {{0x01F0, 0x01}, {0x01EF, 0x01}, {0x01EE, 0x66}, {0x01ED, 0x55}, {0x01EC, 0x44}, {0x01EB, 0x33},
      {0x01EA, 0x01}, {0x01E9, 0x02}, {0x01E8, 0xC0}}, 14},
    {"RTI cannot set X again", {.sp = 0x01E7, .ccr = 0x80},
     {{0x01F0, 0x01}, {0x01EF, 0x40}, {0x01EE, 0x66}, {0x01ED, 0x55}, {0x01EC, 0x44}, {0x01EB, 0x33},
      {0x01EA, 0x01}, {0x01E9, 0x02}, {0x01E8, 0xC5}}, {0x3B},
     {.a = 0x01, .b = 0x02, .x = 0x3344, .y = 0x5566, .sp = 0x01F0, .pc = 0x4001, .ccr = 0x85}, {}, 12},
    // Register transfers.
    {"TAP cannot set X", {.a = 0xFF, .ccr = 0x80}, {}, {0x06}, {.a = 0xFF, .ccr = 0xBF}, {}, 2},
    {"TAP clears X", {.a = 0x00}, {}, {0x06}, {.ccr = 0x00}, {}, 2},
    {"TPA", {.ccr = 0xD5}, {}, {0x07}, {.a = 0xD5, .ccr = 0xD5}, {}, 2},
    {"XGDY", {.a = 0x11, .b = 0x22, .y = 0x3344}, {}, {0x18, 0x8F}, {.a = 0x33, .b = 0x44, .y = 0x1122}, {}, 4},
    {"ABY unsigned", {.b = 0xFF, .y = 0x0001}, {}, {0x18, 0x3A}, {.b = 0xFF, .y = 0x0100}, {}, 4},
    {"TSX", {.sp = 0x01F0}, {}, {0x30}, {.x = 0x01F1, .sp = 0x01F0}, {}, 3},
    {"TYS", {.y = 0x0200}, {}, {0x18, 0x35}, {.y = 0x0200, .sp = 0x01FF}, {}, 4},
    {"INX to zero sets Z only", {.x = 0xFFFF, .ccr = F | N | C}, {}, {0x08}, {.ccr = F | N | Z | C}, {}, 3},
    {"DEY", {.y = 0x0001}, {}, {0x18, 0x09}, {.ccr = F | Z}, {}, 4},
    {"DES leaves the flags", {.sp = 0x0001}, {}, {0x34}, {.sp = 0x0000}, {}, 3},
    {"JMP indexed Y", {.y = 0x2000}, {}, {0x18, 0x6E, 0x10}, {.y = 0x2000, .pc = 0x2010}, {}, 4},
    {"STOP with S set is a NOP", {}, {}, {0xCF}, {}, {}, 2},
    {"CLI", {}, {}, {0x0E}, {.ccr = 0xC0}, {}, 2},
    {"SEC", {}, {}, {0x0D}, {.ccr = F | C}, {}, 2},
    // clang-format on
};

class Instruction : public ::testing::TestWithParam<InstructionCase> {};

TEST_P(Instruction, ExecutesAsTheManualSays) {
  const InstructionCase& c = GetParam();
  FlatBus bus;
  Cpu cpu(bus);
  cpu.regs = c.before;
  cpu.regs.pc = 0x0100;
  for (const Poke& p : c.memory_before) bus.mem[p.address] = p.value;
  std::uint16_t at = 0x0100;
  for (std::uint8_t b : c.code) bus.mem[at++] = b;

  unsigned cycles = cpu.step();

  Registers want = c.after;
  if (want.pc == 0) want.pc = static_cast<std::uint16_t>(0x0100 + c.code.size());
  EXPECT_EQ(cpu.state() == CpuState::faulted, false);
  EXPECT_EQ(cpu.regs.a, want.a);
  EXPECT_EQ(cpu.regs.b, want.b);
  EXPECT_EQ(cpu.regs.x, want.x);
  EXPECT_EQ(cpu.regs.y, want.y);
  EXPECT_EQ(cpu.regs.sp, want.sp);
  EXPECT_EQ(cpu.regs.pc, want.pc);
  EXPECT_EQ(cpu.regs.ccr, want.ccr);
  for (const Poke& p : c.memory_after) {
    EXPECT_EQ(bus.mem[p.address], p.value) << "at " << std::hex << p.address;
  }
  EXPECT_EQ(cycles, c.cycles);
}

std::string case_name(const ::testing::TestParamInfo<InstructionCase>& info) {
  std::string s;
  for (const char* p = info.param.name; *p; ++p) {
    s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return s + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Table, Instruction, ::testing::ValuesIn(kCases), case_name);

TEST(CpuWait, WaiStacksThenAnInterruptTakesTheVector) {
  FlatBus bus;
  Cpu cpu(bus);
  cpu.regs = {.a = 0x11, .sp = 0x01F0, .pc = 0x0100, .ccr = 0xC0};
  bus.load(0x0100, {0x3E});
  bus.load(0xFFF2, {0x30, 0x00});
  EXPECT_EQ(cpu.step(), 14u);
  EXPECT_EQ(cpu.state(), CpuState::waiting);
  EXPECT_EQ(cpu.regs.sp, 0x01E7);
  cpu.step();
  EXPECT_EQ(cpu.state(), CpuState::waiting);  // nothing pending yet
  cpu.set_irq(true);
  cpu.step();
  EXPECT_EQ(cpu.state(), CpuState::running);
  EXPECT_EQ(cpu.regs.pc, 0x3000);
  EXPECT_EQ(cpu.regs.sp, 0x01E7);  // stacked once, by WAI
  EXPECT_TRUE(cpu.regs.ccr & ccr::I);
  EXPECT_EQ(bus.mem[0x01F0], 0x01);  // return address: past the WAI
  EXPECT_EQ(bus.mem[0x01E8], 0xC0);
}

TEST(CpuWait, MaskedInterruptIsNotTaken) {
  FlatBus bus;
  Cpu cpu(bus);
  cpu.regs = {.sp = 0x01F0, .pc = 0x0100, .ccr = 0xD0};
  bus.load(0x0100, {0x01, 0x01});
  cpu.set_irq(true);
  cpu.step();
  EXPECT_EQ(cpu.regs.pc, 0x0101);
}

TEST(CpuStop, StopHaltsWhenSIsClear) {
  FlatBus bus;
  Cpu cpu(bus);
  cpu.regs = {.pc = 0x0100, .ccr = 0x50};
  bus.load(0x0100, {0xCF});
  cpu.step();
  EXPECT_TRUE(cpu.last_was_stop());
  EXPECT_EQ(cpu.state(), CpuState::stopped);
  cpu.step();
  EXPECT_EQ(cpu.regs.pc, 0x0101);
}

}  // namespace
}  // namespace orv::sim::hc11
