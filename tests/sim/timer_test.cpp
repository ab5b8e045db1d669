// The main timer against the reference manual's timing: TOF as TCNT passes
// $FFFF at the prescaler's rate, RTIF at the rate RTR selects, OCxF as TCNT
// comes to TOCx, flags cleared by writing 1, and their interrupts through
// their vectors in the manual's priority order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/hc11/chip.h"
#include "sim/ram_device.h"

namespace orv::sim::hc11 {
namespace {

constexpr std::uint16_t kTflg1 = 0x1023;
constexpr std::uint16_t kTmsk1 = 0x1022;
constexpr std::uint16_t kTflg2 = 0x1025;
constexpr std::uint16_t kTmsk2 = 0x1024;
constexpr std::uint16_t kPactl = 0x1026;
constexpr std::uint16_t kTcnt = 0x100E;

// A chip parked in BRA * at $0000, with RAM over the normal modes' vectors.
struct TimerChip {
  explicit TimerChip(BootMode mode = BootMode::expanded) : chip(Processor::kE1, mode) {
    chip.ram()[0] = 0x20;  // BRA *
    chip.ram()[1] = 0xFE;
    chip.external_bus().attach(0xFF00, 0xFFFF, vectors);
    chip.cpu().regs.sp = 0x01FF;
    chip.cpu().start_at(0);
  }
  void write16(std::uint16_t address, std::uint16_t value) {
    chip.write(address, static_cast<std::uint8_t>(value >> 8));
    chip.write(static_cast<std::uint16_t>(address + 1), static_cast<std::uint8_t>(value));
  }
  void run_to_cycle(std::uint64_t cycle) {
    chip.run_until(static_cast<std::int64_t>(cycle) * kCycleTime);
  }
  std::uint16_t tcnt() {
    return static_cast<std::uint16_t>(chip.read(kTcnt) << 8 | chip.read(kTcnt + 1));
  }

  Chip chip;
  RamDevice vectors{0xFF00, 0x100};
};

struct FlagCase {
  const char* name;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> setup;  // written at cycle 0
  std::uint16_t flags;
  std::uint8_t flag;
  std::uint64_t cycle;  // the E cycle from reset at which the flag rises
};

TEST(Timer, FlagsRiseAtTheManualsTimes) {
  const FlagCase cases[] = {
      {"TOF, prescaler 1", {}, kTflg2, 0x80, 0x10000},
      {"TOF, prescaler 4", {{kTmsk2, 0x01}}, kTflg2, 0x80, 4 * 0x10000},
      {"TOF, prescaler 8", {{kTmsk2, 0x02}}, kTflg2, 0x80, 8 * 0x10000},
      {"TOF, prescaler 16", {{kTmsk2, 0x03}}, kTflg2, 0x80, 16 * 0x10000},
      {"RTIF, E/2^13", {}, kTflg2, 0x40, 8192},
      {"RTIF, E/2^14", {{kPactl, 0x01}}, kTflg2, 0x40, 16384},
      {"RTIF, E/2^15", {{kPactl, 0x02}}, kTflg2, 0x40, 32768},
      {"RTIF, E/2^16", {{kPactl, 0x03}}, kTflg2, 0x40, 65536},
      {"OC1F at TOC1 as reset leaves it ($FFFF)", {}, kTflg1, 0x80, 0xFFFF},
      {"OC1F", {{0x1016, 0x12}, {0x1017, 0x34}}, kTflg1, 0x80, 0x1234},
      {"OC2F", {{0x1018, 0x12}, {0x1019, 0x34}}, kTflg1, 0x40, 0x1234},
      {"OC3F", {{0x101A, 0x12}, {0x101B, 0x34}}, kTflg1, 0x20, 0x1234},
      {"OC4F", {{0x101C, 0x12}, {0x101D, 0x34}}, kTflg1, 0x10, 0x1234},
      {"OC5F", {{0x101E, 0x12}, {0x101F, 0x34}}, kTflg1, 0x08, 0x1234},
      {"OC2F, prescaler 8",
       {{kTmsk2, 0x02}, {0x1018, 0x00}, {0x1019, 0x40}},
       kTflg1,
       0x40,
       8 * 0x40},
  };
  for (const FlagCase& c : cases) {
    TimerChip t;
    for (auto [address, value] : c.setup) t.chip.write(address, value);
    // The run lands within one BRA (3 cycles) after the asked cycle.
    t.run_to_cycle(c.cycle - 3);
    ASSERT_LT(t.chip.cycles(), c.cycle) << c.name;
    EXPECT_EQ(t.chip.read(c.flags) & c.flag, 0) << c.name << " at cycle " << t.chip.cycles();
    t.run_to_cycle(c.cycle);
    EXPECT_EQ(t.chip.read(c.flags) & c.flag, c.flag) << c.name << " at cycle " << t.chip.cycles();
  }
}

TEST(Timer, CounterStartsFromZeroAtResetAndPassesOverToZero) {
  TimerChip t;
  t.run_to_cycle(5000);
  t.chip.reset(BootMode::expanded);
  EXPECT_LT(t.tcnt(), 3);
  t.chip.cpu().start_at(0);
  t.run_to_cycle(5000 + 0x10000 + 10);
  EXPECT_LT(t.tcnt(), 16);
  EXPECT_EQ(t.chip.read(kTflg2) & 0x80, 0x80);
}

TEST(Timer, PrescalerTakesOnlyAFirstWriteWithin64CyclesInTheNormalModes) {
  {
    TimerChip late;
    late.run_to_cycle(64);
    late.chip.write(kTmsk2, 0x03);
    EXPECT_EQ(late.chip.read(kTmsk2), 0x00);
    late.run_to_cycle(1000);
    EXPECT_GE(late.tcnt(), 1000);
  }
  {
    TimerChip second;
    second.chip.write(kTmsk2, 0x80);  // TOI, prescaler 1
    second.chip.write(kTmsk2, 0x83);
    EXPECT_EQ(second.chip.read(kTmsk2), 0x80);
  }
  {
    // In the special modes it may change at any time; the count goes on
    // from where it stood.
    TimerChip special(BootMode::special_test);
    special.run_to_cycle(1000);
    const std::uint16_t before = special.tcnt();
    special.chip.write(kTmsk2, 0x01);
    EXPECT_EQ(special.chip.read(kTmsk2), 0x01);
    EXPECT_EQ(special.tcnt(), before);
    special.run_to_cycle(special.chip.cycles() + 4000);
    EXPECT_NEAR(special.tcnt(), before + 1000, 2);
  }
}

TEST(Timer, WritingOneClearsAFlagAndZeroLeavesIt) {
  TimerChip t;
  t.run_to_cycle(0x10000);  // TOF, RTIF, and every OCxF at TOCx = $FFFF
  ASSERT_EQ(t.chip.read(kTflg1), 0xF8);
  ASSERT_EQ(t.chip.read(kTflg2), 0xC0);
  t.chip.write(kTflg1, 0x00);
  t.chip.write(kTflg2, 0x00);
  EXPECT_EQ(t.chip.read(kTflg1), 0xF8);
  EXPECT_EQ(t.chip.read(kTflg2), 0xC0);
  t.chip.write(kTflg1, 0x48);
  t.chip.write(kTflg2, 0x40);
  EXPECT_EQ(t.chip.read(kTflg1), 0xB0);
  EXPECT_EQ(t.chip.read(kTflg2), 0x80);
}

struct InterruptCase {
  const char* name;
  std::uint16_t mask;
  std::uint8_t enable;
  std::uint16_t vector;
  std::uint64_t cycle;  // when the flag rises (TOC1-TOC5 are set to $0800)
};

TEST(Timer, EnabledFlagsInterruptThroughTheirVectors) {
  const InterruptCase cases[] = {
      {"timer overflow", kTmsk2, 0x80, 0xFFDE, 0x10000},
      {"real-time interrupt", kTmsk2, 0x40, 0xFFF0, 8192},
      {"output compare 1", kTmsk1, 0x80, 0xFFE8, 0x0800},
      {"output compare 2", kTmsk1, 0x40, 0xFFE6, 0x0800},
      {"output compare 3", kTmsk1, 0x20, 0xFFE4, 0x0800},
      {"output compare 4", kTmsk1, 0x10, 0xFFE2, 0x0800},
      {"output compare 5", kTmsk1, 0x08, 0xFFE0, 0x0800},
  };
  for (const InterruptCase& c : cases) {
    for (bool masked : {false, true}) {
      TimerChip t;
      t.chip.ram()[0x100] = 0x20;  // the handler: BRA *
      t.chip.ram()[0x101] = 0xFE;
      t.write16(c.vector, 0x0100);
      for (std::uint16_t toc = 0x1016; toc <= 0x101E; toc += 2) t.write16(toc, 0x0800);
      t.chip.write(c.mask, c.enable);
      if (!masked) t.chip.cpu().regs.ccr &= static_cast<std::uint8_t>(~ccr::I);
      std::uint64_t taken = 0;
      while (t.chip.cycles() < c.cycle + 100 && taken == 0) {
        t.chip.step();
        if (t.chip.cpu().last_was_interrupt()) taken = t.chip.cycles();
      }
      if (masked) {
        EXPECT_EQ(taken, 0u) << c.name << " with I set";
        continue;
      }
      EXPECT_EQ(t.chip.cpu().regs.pc, 0x0100) << c.name;
      // At the end of the instruction in which the flag rose, stacking and
      // the vector fetch take 14 cycles.
      EXPECT_GE(taken, c.cycle + 14) << c.name;
      EXPECT_LT(taken, c.cycle + 14 + 3) << c.name;
    }
  }
}

TEST(Timer, RequestsAtOnceAreServedInTheManualsPriority) {
  // RTI, OC1 (TOC1 = $0000) and TOF all rise at cycle 65536: the real-time
  // interrupt first, then output compare 1, then the overflow.
  TimerChip t;
  struct Handler {
    std::uint16_t vector;
    std::uint16_t at;
    std::uint16_t flags;
    std::uint8_t flag;
  };
  const Handler handlers[] = {{0xFFDE, 0x0100, kTflg2, 0x80},
                              {0xFFE8, 0x0110, kTflg1, 0x80},
                              {0xFFF0, 0x0120, kTflg2, 0x40}};
  for (const Handler& h : handlers) {
    // LDAA #flag; STAA flags; RTI
    const std::uint8_t code[] = {0x86,
                                 h.flag,
                                 0xB7,
                                 static_cast<std::uint8_t>(h.flags >> 8),
                                 static_cast<std::uint8_t>(h.flags),
                                 0x3B};
    std::copy(std::begin(code), std::end(code), t.chip.ram().begin() + h.at);
    t.write16(h.vector, h.at);
  }
  t.write16(0x1016, 0x0000);
  t.run_to_cycle(0x10000 - 100);
  t.chip.write(kTflg2, 0x40);  // the earlier real-time ticks
  t.chip.write(kTmsk1, 0x80);
  t.chip.write(kTmsk2, 0xC0);
  t.chip.cpu().regs.ccr &= static_cast<std::uint8_t>(~ccr::I);
  std::vector<std::uint16_t> served;
  while (t.chip.cycles() < 0x10000 + 200) {
    t.chip.step();
    if (t.chip.cpu().last_was_interrupt()) served.push_back(t.chip.cpu().regs.pc);
  }
  EXPECT_EQ(served, (std::vector<std::uint16_t>{0x0120, 0x0110, 0x0100}));
}

}  // namespace
}  // namespace orv::sim::hc11
