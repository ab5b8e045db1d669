// Every opcode of every page against the cycle counts of the reference
// manual's instruction set table, transcribed here as opcode maps.
#include <gtest/gtest.h>

#include <map>

#include "flat_bus.h"
#include "sim/hc11/opcodes.h"

namespace orv::sim::hc11 {
namespace {

using testing::FlatBus;

// 0 = illegal opcode, -1 = prebyte (or TEST, checked apart).
constexpr int kBasePage[16][16] = {
    // x0 x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
    {-1, 2, 41, 41, 3, 3, 2, 2, 3, 3, 2, 2, 2, 2, 2, 2},   // 0x
    {2, 2, 6, 6, 6, 6, 2, 2, -1, 2, -1, 2, 7, 7, 7, 7},    // 1x
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},      // 2x
    {3, 3, 4, 4, 3, 3, 3, 3, 5, 5, 3, 12, 4, 10, 14, 14},  // 3x
    {2, 0, 0, 2, 2, 0, 2, 2, 2, 2, 2, 0, 2, 2, 0, 2},      // 4x
    {2, 0, 0, 2, 2, 0, 2, 2, 2, 2, 2, 0, 2, 2, 0, 2},      // 5x
    {6, 0, 0, 6, 6, 0, 6, 6, 6, 6, 6, 0, 6, 6, 3, 6},      // 6x
    {6, 0, 0, 6, 6, 0, 6, 6, 6, 6, 6, 0, 6, 6, 3, 6},      // 7x
    {2, 2, 2, 4, 2, 2, 2, 0, 2, 2, 2, 2, 4, 6, 3, 3},      // 8x
    {3, 3, 3, 5, 3, 3, 3, 3, 3, 3, 3, 3, 5, 5, 4, 4},      // 9x
    {4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 6, 6, 5, 5},      // Ax
    {4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 6, 6, 5, 5},      // Bx
    {2, 2, 2, 4, 2, 2, 2, 0, 2, 2, 2, 2, 3, -1, 3, 2},     // Cx
    {3, 3, 3, 5, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4},      // Dx
    {4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5},      // Ex
    {4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5},      // Fx
};

// The prebyte pages are sparse: opcode -> cycles, prebyte fetch included.
const std::map<std::uint8_t, int> kPage18 = {
    {0x08, 4}, {0x09, 4}, {0x1C, 8}, {0x1D, 8}, {0x1E, 8}, {0x1F, 8}, {0x30, 4}, {0x35, 4},
    {0x38, 6}, {0x3A, 4}, {0x3C, 5}, {0x60, 7}, {0x63, 7}, {0x64, 7}, {0x66, 7}, {0x67, 7},
    {0x68, 7}, {0x69, 7}, {0x6A, 7}, {0x6C, 7}, {0x6D, 7}, {0x6E, 4}, {0x6F, 7}, {0x8C, 5},
    {0x8F, 4}, {0x9C, 6}, {0xA0, 5}, {0xA1, 5}, {0xA2, 5}, {0xA3, 7}, {0xA4, 5}, {0xA5, 5},
    {0xA6, 5}, {0xA7, 5}, {0xA8, 5}, {0xA9, 5}, {0xAA, 5}, {0xAB, 5}, {0xAC, 7}, {0xAD, 7},
    {0xAE, 6}, {0xAF, 6}, {0xBC, 7}, {0xCE, 4}, {0xDE, 5}, {0xDF, 5}, {0xE0, 5}, {0xE1, 5},
    {0xE2, 5}, {0xE3, 7}, {0xE4, 5}, {0xE5, 5}, {0xE6, 5}, {0xE7, 5}, {0xE8, 5}, {0xE9, 5},
    {0xEA, 5}, {0xEB, 5}, {0xEC, 6}, {0xED, 6}, {0xEE, 6}, {0xEF, 6}, {0xFE, 6}, {0xFF, 6},
};
const std::map<std::uint8_t, int> kPage1A = {{0x83, 5}, {0x93, 6}, {0xA3, 7}, {0xAC, 7},
                                             {0xB3, 7}, {0xEE, 6}, {0xEF, 6}};
const std::map<std::uint8_t, int> kPageCD = {{0xA3, 7}, {0xAC, 7}, {0xEE, 6}, {0xEF, 6}};

struct Outcome {
  unsigned cycles;
  bool faulted;
};

Outcome run_one(std::uint8_t prebyte, std::uint8_t opcode) {
  FlatBus bus;
  Cpu cpu(bus);
  cpu.regs.x = cpu.regs.y = 0x0200;
  cpu.regs.sp = 0x01F0;
  cpu.regs.pc = 0x0100;
  std::uint16_t at = 0x0100;
  if (prebyte != 0) bus.mem[at++] = prebyte;
  bus.mem[at] = opcode;
  unsigned cycles = cpu.step();
  EXPECT_EQ(bus.ticked, cycles);
  return {cycles, cpu.state() == CpuState::faulted};
}

void check_page(std::uint8_t prebyte, const std::map<std::uint8_t, int>& page) {
  for (int op = 0; op < 256; ++op) {
    Outcome o = run_one(prebyte, static_cast<std::uint8_t>(op));
    auto it = page.find(static_cast<std::uint8_t>(op));
    if (it == page.end()) {
      EXPECT_TRUE(o.faulted) << std::hex << int{prebyte} << " " << op << " should be illegal";
    } else {
      EXPECT_FALSE(o.faulted) << std::hex << int{prebyte} << " " << op;
      EXPECT_EQ(o.cycles, static_cast<unsigned>(it->second))
          << std::hex << int{prebyte} << " " << op;
    }
  }
}

TEST(CpuCycles, BasePageMatchesTheManual) {
  for (int op = 0; op < 256; ++op) {
    int want = kBasePage[op >> 4][op & 15];
    if (want < 0) continue;
    Outcome o = run_one(0, static_cast<std::uint8_t>(op));
    if (want == 0) {
      EXPECT_TRUE(o.faulted) << std::hex << op << " should be illegal";
    } else {
      EXPECT_FALSE(o.faulted) << std::hex << op;
      EXPECT_EQ(o.cycles, static_cast<unsigned>(want)) << std::hex << op;
    }
  }
}

TEST(CpuCycles, PrebytePagesMatchTheManual) {
  check_page(0x18, kPage18);
  check_page(0x1A, kPage1A);
  check_page(0xCD, kPageCD);
}

TEST(CpuCycles, EveryRowIsReachableAndUnique) {
  // A row shadowed by a later one with the same page and opcode would be lost.
  std::map<std::pair<Page, std::uint8_t>, const char*> seen;
  for (const OpcodeRow& row : opcode_rows()) {
    auto [it, fresh] = seen.emplace(std::pair{row.page, row.opcode}, row.mnemonic);
    EXPECT_TRUE(fresh) << row.mnemonic << " collides with " << it->second;
  }
  std::size_t documented = 256 - 3 - 20;  // base page less the prebytes and 20 illegal codes
  documented += kPage18.size() + kPage1A.size() + kPageCD.size();
  EXPECT_EQ(seen.size(), documented);
}

TEST(CpuCycles, TestOpcodeIsIllegalOutsideTheSpecialModes) {
  FlatBus bus;
  Cpu cpu(bus);
  cpu.regs.pc = 0x0100;
  cpu.step();
  ASSERT_EQ(cpu.state(), CpuState::faulted);
  EXPECT_EQ(cpu.fault()->address, 0x0100);
  EXPECT_EQ(cpu.fault()->opcode, 0x00);

  FlatBus special;
  special.special = true;
  Cpu tester(special);
  tester.regs.pc = 0x0100;
  tester.step();
  EXPECT_EQ(tester.state(), CpuState::testing);
}

TEST(CpuCycles, IllegalOpcodeReportsItsAddressAndPrebyte) {
  FlatBus bus;
  Cpu cpu(bus);
  cpu.regs.pc = 0x0234;
  bus.load(0x0234, {0x1A, 0x08});
  cpu.step();
  ASSERT_TRUE(cpu.fault().has_value());
  EXPECT_EQ(cpu.fault()->address, 0x0234);
  EXPECT_EQ(cpu.fault()->prebyte, 0x1A);
  EXPECT_EQ(cpu.fault()->opcode, 0x08);
  EXPECT_EQ(cpu.regs.pc, 0x0234);
}

}  // namespace
}  // namespace orv::sim::hc11
