// Idle loops passed over by run_until leave the program exactly where
// instruction-by-instruction stepping leaves it: same cycles, registers and
// memory, with characters and device changes seen at the same moment.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "sim/eeprom.h"
#include "sim/hc11/chip.h"

namespace orv::sim::hc11 {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Reads 0 until `rises`, then 1; says so, as a device on the bus must.
class RisingFlag final : public ExternalDevice {
 public:
  explicit RisingFlag(SimTime rises, bool tells) : rises_(rises), tells_(tells) {}
  std::uint8_t read(std::uint16_t, SimTime now) override { return now >= rises_ ? 1 : 0; }
  void write(std::uint16_t, std::uint8_t, SimTime) override {}
  SimTime next_change(std::uint16_t address, SimTime now) override {
    if (!tells_) return ExternalDevice::next_change(address, now);
    return now < rises_ ? rises_ : SimTime::max();
  }

 private:
  SimTime rises_;
  bool tells_;
};

// Stores every received character with the timer's value beside it, from
// $0100 on.
const std::vector<std::uint8_t> kReceiveLoop = {
    0xCE, 0x10, 0x00,                    // LDX #$1000
    0x86, 0x30, 0xA7, 0x2B,              // BAUD = 9600
    0x86, 0x0C, 0xA7, 0x2D,              // SCCR2 = TE | RE
    0x18, 0xCE, 0x01, 0x00,              // LDY #$0100
    0x1F, 0x2E, 0x20, 0xFC,              // wait: BRCLR SCSR,X #RDRF wait
    0xE6, 0x2F,                          // LDAB SCDR,X
    0x18, 0xE7, 0x00,                    // STAB 0,Y
    0xEC, 0x0E,                          // LDD TCNT,X
    0x18, 0xED, 0x01,                    // STD 1,Y
    0x18, 0x08, 0x18, 0x08, 0x18, 0x08,  // INY x3
    0x20, 0xEA,                          // BRA wait
};

// Polls the flag at $4000, then stores the timer at $0080 and stops in a
// branch to itself.
const std::vector<std::uint8_t> kFlagLoop = {
    0xB6, 0x40, 0x00,  // poll: LDAA $4000
    0x27, 0xFB,        // BEQ poll
    0xFC, 0x10, 0x0E,  // LDD TCNT
    0xDD, 0x80,        // STD $80
    0x20, 0xFE,        // BRA *
};

struct IdleLoopCase {
  const char* name;
  const std::vector<std::uint8_t>* program;
  bool flag_tells;     // the flag device gives its next change
  bool polls_skipped;  // else only the branch to itself at the end is
};

class IdleLoops : public ::testing::TestWithParam<IdleLoopCase> {};

struct ChipRun {
  explicit ChipRun(const IdleLoopCase& c)
      : chip(Processor::kE1, BootMode::expanded), flag(rises, c.flag_tells) {
    std::copy(c.program->begin(), c.program->end(), chip.ram().begin());
    chip.external_bus().attach(0x4000, 0x4000, flag);
    chip.cpu().start_at(0);
    // Characters at odd moments, one pair back to back.
    const double baud = 2'000'000.0 / (16 * 13);
    for (auto [value, at] : {std::pair{0x41, microseconds{2'345}},
                             {0x42, microseconds{7'777}},
                             {0x43, microseconds{8'817}},
                             {0x44, microseconds{30'001}}})
      chip.receive(LineFrame{static_cast<std::uint8_t>(value), at, baud});
  }
  const SimTime rises = microseconds{12'345};
  Chip chip;
  RisingFlag flag;
};

TEST_P(IdleLoops, LeaveTheProgramWhereSteppingLeavesIt) {
  const IdleLoopCase& c = GetParam();
  const SimTime end = milliseconds{40};
  ChipRun stepped(c);
  while (stepped.chip.now() < end) stepped.chip.step();
  ChipRun skipped(c);
  // In slices, as the simulated units run.
  for (SimTime t = microseconds{777}; skipped.chip.now() < end; t += microseconds{777})
    skipped.chip.run_until(std::min(t, end));

  EXPECT_EQ(skipped.chip.cycles(), stepped.chip.cycles());
  EXPECT_EQ(skipped.chip.cpu().regs, stepped.chip.cpu().regs);
  EXPECT_TRUE(
      std::equal(skipped.chip.ram().begin(), skipped.chip.ram().end(), stepped.chip.ram().begin()));
  EXPECT_EQ(stepped.chip.skipped_cycles(), 0u);
  if (c.polls_skipped) {
    EXPECT_GT(skipped.chip.skipped_cycles(), skipped.chip.cycles() / 2);
  } else {
    EXPECT_GT(skipped.chip.skipped_cycles(), 0u);
    EXPECT_LE(skipped.chip.skipped_cycles(),
              static_cast<std::uint64_t>((end - skipped.rises) / kCycleTime));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, IdleLoops,
    ::testing::Values(IdleLoopCase{"ReceiveReadyFlag", &kReceiveLoop, true, true},
                      IdleLoopCase{"DeviceThatTellsItsNextChange", &kFlagLoop, true, true},
                      IdleLoopCase{"DeviceThatCannotTell", &kFlagLoop, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IdleLoops, ReceivedCharactersLandWithTheirTimes) {
  // The stepped and skipped runs agree above; this says what they agree on.
  ChipRun run(IdleLoopCase{"", &kReceiveLoop, true, true});
  run.chip.run_until(milliseconds{40});
  const auto ram = run.chip.ram();
  EXPECT_EQ(ram[0x100], 0x41);
  EXPECT_EQ(ram[0x103], 0x42);
  EXPECT_EQ(ram[0x106], 0x43);
  EXPECT_EQ(ram[0x109], 0x44);
  // The timer stored beside each character grows with its arrival.
  auto tcnt = [&](int i) { return ram[0x101 + 3 * i] << 8 | ram[0x102 + 3 * i]; };
  EXPECT_LT(tcnt(0), tcnt(1));
  EXPECT_LT(tcnt(1), tcnt(2));
}

TEST(EepromNextChange, IsTheEndOfTheLoadWindowThenOfTheWriteCycle) {
  Eeprom eeprom(8192);
  const SimTime t0 = milliseconds{1};
  EXPECT_EQ(eeprom.NextChange(t0), SimTime::max());
  eeprom.Write(0x10, 0x12, t0);
  const SimTime load_ends = t0 + Eeprom::kByteLoadWindow + SimTime{1};
  EXPECT_EQ(eeprom.NextChange(t0), load_ends);
  const SimTime cycle_ends = eeprom.NextChange(load_ends);
  EXPECT_GT(cycle_ends, load_ends);
  EXPECT_TRUE(eeprom.Busy(cycle_ends - SimTime{1}));
  EXPECT_FALSE(eeprom.Busy(cycle_ends));
  EXPECT_EQ(eeprom.NextChange(cycle_ends), SimTime::max());
}

}  // namespace
}  // namespace orv::sim::hc11
