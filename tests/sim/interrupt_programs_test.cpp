// Interrupt-driven programs end alike whether the chip runs them instruction
// by instruction or through run_until, which passes over idle loops: same
// cycles, registers and memory, the same characters on the line at the same
// moments. Each program's own result is checked too, so that two runs that
// agree on a wrong answer do not pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "sim/eeprom.h"
#include "sim/hc11/chip.h"
#include "sim/ram_device.h"

namespace orv::sim::hc11 {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr double kHostBaud = 9600.0;

class Recorder final : public LineEndpoint {
 public:
  std::vector<LineFrame> frames;
  void receive(const LineFrame& f) override { frames.push_back(f); }
  std::string text() const {
    std::string s;
    for (const LineFrame& f : frames) s += static_cast<char>(f.value);
    return s;
  }
};

// An 8 KB EEPROM on the bus at $8000.
class EepromAt8000 final : public ExternalDevice {
 public:
  Eeprom eeprom{8192};
  std::uint8_t read(std::uint16_t a, SimTime now) override { return eeprom.Read(a - 0x8000, now); }
  void write(std::uint16_t a, std::uint8_t v, SimTime now) override {
    eeprom.Write(a - 0x8000, v, now);
  }
  SimTime next_change(std::uint16_t, SimTime now) override { return eeprom.NextChange(now); }
};

struct Input {
  std::uint8_t value;
  SimTime at;
};

// The program in on-chip RAM from $0000 as hc11run places it, external RAM
// from $2000 to $FFFF (so the program sets its own vectors), the EEPROM over
// $8000-$9FFF, and characters arriving at 9600 baud.
struct ProgramRun {
  ProgramRun(const std::vector<std::uint8_t>& code, const std::vector<Input>& input) {
    std::copy(code.begin(), code.end(), chip.ram().begin());
    chip.external_bus().attach(0x2000, 0xFFFF, ram);
    chip.external_bus().attach(0x8000, 0x9FFF, eeprom);
    chip.connect_tx(&line);
    for (const Input& c : input) chip.receive(LineFrame{c.value, c.at, kHostBaud});
    chip.cpu().regs.sp = static_cast<std::uint16_t>(chip.ram_size() - 1);
    chip.cpu().start_at(0);
  }
  Chip chip{Processor::kE1, BootMode::expanded};
  RamDevice ram{0x2000, 0xE000};
  EepromAt8000 eeprom;
  Recorder line;
};

std::vector<std::uint8_t> load_program(const std::string& name) {
  std::ifstream in(std::string(ORV_SIM_PROGRAMS) + "/" + name + ".bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<Input> kTyped = {
    {'a', microseconds{2'345}},  {'b', microseconds{7'777}},
    {'c', microseconds{8'817}},  // right behind 'b'
    {'x', microseconds{20'001}}, {'y', microseconds{21'043}},
    {'z', microseconds{22'085}}, {'!', microseconds{35'500}},
};

// The receive interrupt echoes each character as soon as it is complete.
void echoes_every_character(ProgramRun& run) {
  ASSERT_EQ(run.line.frames.size(), kTyped.size()) << run.line.text();
  EXPECT_EQ(run.chip.ram()[0x180], kTyped.size());
  for (std::size_t i = 0; i < kTyped.size(); ++i) {
    const LineFrame sent{kTyped[i].value, kTyped[i].at, kHostBaud};
    EXPECT_EQ(run.line.frames[i].value, kTyped[i].value);
    // The receiver takes the stop bit's samples well before the frame's
    // end; the handler answers within some tens of cycles of that. At most
    // one character waits in the transmitter behind the one on the line.
    EXPECT_GT(run.line.frames[i].start, sent.end() - sent.bit_time());
    EXPECT_LT(run.line.frames[i].start, sent.end() + (sent.end() - sent.start))
        << "character " << i << " echoed late";
  }
}

void sends_back_to_back(ProgramRun& run) {
  EXPECT_EQ(run.line.text(), "Sent on TDRE");
  for (std::size_t i = 1; i < run.line.frames.size(); ++i)
    EXPECT_EQ(run.line.frames[i].start, run.line.frames[i - 1].end()) << i;
}

void sends_one_after_the_other(ProgramRun& run) {
  EXPECT_EQ(run.line.text(), "Sent on TC");
  // Each character waits for the last one to leave the shifter and for the
  // interrupt to be taken.
  for (std::size_t i = 1; i < run.line.frames.size(); ++i) {
    EXPECT_GT(run.line.frames[i].start, run.line.frames[i - 1].end()) << i;
    EXPECT_LT(run.line.frames[i].start, run.line.frames[i - 1].end() + microseconds{60}) << i;
  }
}

void writes_the_eeprom_and_echoes(ProgramRun& run) {
  echoes_every_character(run);
  for (std::uint8_t i = 0; i < 8; ++i)
    EXPECT_EQ(run.eeprom.eeprom.Read(0x100 + i, run.chip.now()), 0x11 * (i + 1)) << int{i};
}

void counts_overflows_and_ticks(ProgramRun& run) {
  const Registers& r = run.chip.cpu().regs;
  EXPECT_EQ(r.a, 4);
  // 4 x 65536 cycles are 32 real-time periods of 8192; the last tick and the
  // fourth overflow come together, the tick first.
  EXPECT_EQ(r.b, 32);
}

void logs_the_compares_in_order(ProgramRun& run) {
  const std::vector<std::uint8_t> expected = {1, 3, 1, 1, 3, 1, 3, 1, 1, 3, 1, 3};
  const auto log = run.chip.ram().subspan(0x140, expected.size());
  EXPECT_EQ(std::vector<std::uint8_t>(log.begin(), log.end()), expected);
}

void sees_each_tick_in_time(ProgramRun& run) {
  const auto ram = run.chip.ram();
  for (int k = 1; k <= 6; ++k) {
    const unsigned tcnt = ram[0x140 + 2 * (k - 1)] << 8 | ram[0x141 + 2 * (k - 1)];
    // The poll (BRCLR, 7 cycles), clearing the flag and reading TCNT, which
    // wraps every 65536 cycles.
    EXPECT_LT((tcnt - 16384u * k) & 0xFFFF, 30u) << k;
  }
}

struct ProgramCase {
  const char* program;
  std::vector<Input> input;
  SimTime end;
  std::function<void(ProgramRun&)> check;
};

void PrintTo(const ProgramCase& c, std::ostream* os) {
  *os << c.program;
}

class InterruptPrograms : public ::testing::TestWithParam<ProgramCase> {};

void expect_same(ProgramRun& a, ProgramRun& b, const char* how) {
  EXPECT_EQ(a.chip.cycles(), b.chip.cycles()) << how;
  EXPECT_EQ(a.chip.cpu().regs, b.chip.cpu().regs) << how;
  EXPECT_EQ(a.chip.cpu().state(), b.chip.cpu().state()) << how;
  EXPECT_TRUE(std::ranges::equal(a.chip.ram(), b.chip.ram())) << how;
  EXPECT_EQ(a.ram.bytes(), b.ram.bytes()) << how;
  ASSERT_EQ(a.line.frames.size(), b.line.frames.size()) << how;
  for (std::size_t i = 0; i < a.line.frames.size(); ++i) {
    EXPECT_EQ(a.line.frames[i].value, b.line.frames[i].value) << how << " frame " << i;
    EXPECT_EQ(a.line.frames[i].start, b.line.frames[i].start) << how << " frame " << i;
  }
}

TEST_P(InterruptPrograms, EndAsSteppingEndsThem) {
#ifndef ORV_HAVE_HC11_PROGRAMS
  GTEST_SKIP() << "m68hc11-as is not installed";
#endif
  const ProgramCase& c = GetParam();
  const std::vector<std::uint8_t> code = load_program(c.program);
  ASSERT_FALSE(code.empty()) << c.program;

  ProgramRun stepped(code, c.input);
  while (stepped.chip.now() < c.end) stepped.chip.step();
  ProgramRun sliced(code, c.input);
  // In slices, as the simulated units run.
  for (SimTime t = microseconds{777}; sliced.chip.now() < c.end; t += microseconds{777})
    sliced.chip.run_until(std::min(t, c.end));
  ProgramRun whole(code, c.input);
  whole.chip.run_until(c.end);

  c.check(stepped);
  expect_same(sliced, stepped, "in slices");
  expect_same(whole, stepped, "in one call");
  // The idle loops between the events are still passed over.
  EXPECT_GT(sliced.chip.skipped_cycles(), sliced.chip.cycles() / 2);
  EXPECT_GT(whole.chip.skipped_cycles(), whole.chip.cycles() / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, InterruptPrograms,
    ::testing::Values(
        ProgramCase{"sci_rx_echo", kTyped, milliseconds{40}, echoes_every_character},
        ProgramCase{"sci_rx_cli_nop_sei", kTyped, milliseconds{40}, echoes_every_character},
        ProgramCase{"sci_rx_eeprom_poll", kTyped, milliseconds{60}, writes_the_eeprom_and_echoes},
        ProgramCase{"sci_tx_string", {}, milliseconds{20}, sends_back_to_back},
        ProgramCase{"sci_tc_string", {}, milliseconds{20}, sends_one_after_the_other},
        ProgramCase{"timer_overflow", {}, milliseconds{140}, counts_overflows_and_ticks},
        ProgramCase{"timer_compare", {}, milliseconds{10}, logs_the_compares_in_order},
        ProgramCase{"timer_poll", {}, milliseconds{60}, sees_each_tick_in_time}),
    [](const auto& info) { return std::string(info.param.program); });

}  // namespace
}  // namespace orv::sim::hc11
