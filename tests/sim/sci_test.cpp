// SCI timing and reception errors, driven through the register block as a
// program would drive it, with the CPU parked in a loop.
#include <gtest/gtest.h>

#include <vector>

#include "sim/hc11/chip.h"
#include "sim/host_endpoint.h"

namespace orv::sim::hc11 {
namespace {

constexpr std::uint8_t kBaud9615 = 0x30;
constexpr std::uint8_t kBaud1200 = 0x33;
// Ten bit times of 16 x 13 (x 8) E cycles.
constexpr std::uint64_t kCharCycles9615 = 2080;
constexpr std::uint64_t kCharCycles1200 = 16640;

class FrameRecorder final : public LineEndpoint {
 public:
  std::vector<LineFrame> frames;
  void receive(const LineFrame& f) override { frames.push_back(f); }
};

struct SciFixture : ::testing::Test {
  Chip chip{Processor::kE1, BootMode::special_test};
  HostEndpoint host{9600};

  void SetUp() override {
    chip.ram()[0] = 0x20;  // BRA *
    chip.ram()[1] = 0xFE;
    chip.cpu().start_at(0);
    host.connect(&chip);
    chip.connect_tx(&host);
  }
  void set_up_sci(std::uint8_t baud) {
    chip.write(0x102B, baud);
    chip.write(0x102D, sccr2::TE | sccr2::RE);
  }
  void run_cycles(std::uint64_t n) { chip.run_until(chip.now() + n * kCycleTime); }
  std::uint8_t scsr() { return chip.read(0x102E); }
};

TEST_F(SciFixture, BaudRegisterSelectsTheRate) {
  set_up_sci(kBaud9615);
  EXPECT_NEAR(chip.sci().baud(), 9615.38, 0.01);
  chip.write(0x102B, kBaud1200);
  EXPECT_NEAR(chip.sci().baud(), 1201.92, 0.01);
}

TEST_F(SciFixture, TransmitTakesTenBitTimesPerCharacterAfterThePreamble) {
  for (auto [baud, char_cycles] :
       {std::pair{kBaud9615, kCharCycles9615}, std::pair{kBaud1200, kCharCycles1200}}) {
    Chip c(Processor::kA1, BootMode::special_test);
    c.ram()[0] = 0x20;
    c.ram()[1] = 0xFE;
    c.cpu().start_at(0);
    FrameRecorder line;
    c.connect_tx(&line);
    c.write(0x102B, baud);
    SimTime enabled = c.now();
    c.write(0x102D, sccr2::TE);
    c.read(0x102E);
    c.write(0x102F, 0x41);  // waits in the data register while the idle preamble goes out
    EXPECT_FALSE(c.read(0x102E) & scsr::TDRE);
    c.run_until(enabled + (char_cycles + 8) * kCycleTime);
    EXPECT_TRUE(c.read(0x102E) & scsr::TDRE);
    EXPECT_FALSE(c.read(0x102E) & scsr::TC);
    c.write(0x102F, 0x42);
    c.run_until(enabled + 3 * char_cycles * kCycleTime - 8 * kCycleTime);
    EXPECT_FALSE(c.read(0x102E) & scsr::TC) << "the last character is still on the wire";
    c.run_until(enabled + 3 * char_cycles * kCycleTime + 8 * kCycleTime);
    EXPECT_TRUE(c.read(0x102E) & scsr::TC);

    ASSERT_EQ(line.frames.size(), 2u);
    EXPECT_EQ(line.frames[0].value, 0x41);
    EXPECT_EQ(line.frames[0].start, enabled + char_cycles * kCycleTime);
    EXPECT_EQ(line.frames[1].value, 0x42);
    EXPECT_EQ(line.frames[1].start, enabled + 2 * char_cycles * kCycleTime);
  }
}

TEST_F(SciFixture, ReceiveSetsRdrfWhenTheStopBitIsSampled) {
  set_up_sci(kBaud9615);
  SimTime sent = chip.now();
  host.send(std::vector<std::uint8_t>{0xA5}, sent);
  // The stop bit's last sample lies 9 9/16 bit times after the start edge.
  const std::uint64_t rdrf_cycles = 153 * 13;
  run_cycles(rdrf_cycles - 10);
  EXPECT_FALSE(scsr() & scsr::RDRF);
  run_cycles(20);
  std::uint8_t status = scsr();
  EXPECT_EQ(status & (scsr::RDRF | scsr::OR | scsr::NF | scsr::FE), scsr::RDRF);
  EXPECT_EQ(chip.read(0x102F), 0xA5);
  EXPECT_FALSE(scsr() & scsr::RDRF) << "reading SCSR then SCDR clears RDRF";
}

TEST_F(SciFixture, ReceiveAt1200TakesTenTimesLonger) {
  set_up_sci(kBaud1200);
  host.set_baud(1200);
  host.send(std::vector<std::uint8_t>{0x3C, 0xC3}, chip.now());
  run_cycles(kCharCycles1200);
  EXPECT_EQ(scsr() & (scsr::RDRF | scsr::NF | scsr::FE), scsr::RDRF);
  EXPECT_EQ(chip.read(0x102F), 0x3C);
  run_cycles(kCharCycles1200);
  EXPECT_EQ(scsr() & (scsr::RDRF | scsr::NF | scsr::FE), scsr::RDRF);
  EXPECT_EQ(chip.read(0x102F), 0xC3);
}

TEST_F(SciFixture, RdrfStaysUntilScsrIsReadBeforeScdr) {
  set_up_sci(kBaud9615);
  host.send(std::vector<std::uint8_t>{0x11}, chip.now());
  run_cycles(kCharCycles9615);
  chip.read(0x102F);  // without a prior SCSR read
  EXPECT_TRUE(scsr() & scsr::RDRF);
  chip.read(0x102F);
  EXPECT_FALSE(scsr() & scsr::RDRF);
}

TEST_F(SciFixture, OverrunKeepsTheFirstCharacter) {
  set_up_sci(kBaud9615);
  host.send(std::vector<std::uint8_t>{0x01, 0x02}, chip.now());
  run_cycles(2 * kCharCycles9615 + 100);
  std::uint8_t status = scsr();
  EXPECT_TRUE(status & scsr::RDRF);
  EXPECT_TRUE(status & scsr::OR);
  EXPECT_EQ(chip.read(0x102F), 0x01);
  EXPECT_EQ(scsr() & (scsr::RDRF | scsr::OR), 0);
}

TEST_F(SciFixture, MismatchedBaudArrivesWithAnError) {
  struct Row {
    std::uint8_t receiver;
    double sender;
    std::uint8_t value;
  };
  const Row rows[] = {
      {kBaud9615, 1200, 0xFF}, {kBaud9615, 1200, 0x55}, {kBaud9615, 1200, 0x01},
      {kBaud1200, 9600, 0x00}, {kBaud1200, 9600, 0x55}, {kBaud1200, 9600, 0xF0},
      {kBaud9615, 4800, 0xA5}, {kBaud1200, 2400, 0x0F},
  };
  for (const Row& r : rows) {
    Chip c(Processor::kE1, BootMode::special_test);
    c.ram()[0] = 0x20;
    c.ram()[1] = 0xFE;
    c.cpu().start_at(0);
    c.write(0x102B, r.receiver);
    c.write(0x102D, sccr2::RE);
    HostEndpoint h(r.sender);
    h.connect(&c);
    h.send(std::vector<std::uint8_t>{r.value}, c.now());
    c.run_until(c.now() + std::chrono::milliseconds(20));
    std::uint8_t status = c.read(0x102E);
    // A slower sender's start bit always starts a character; a faster one's
    // may pass as a false start.
    if (r.sender < c.sci().baud()) {
      EXPECT_TRUE(status & scsr::RDRF) << int{r.value};
    }
    if (status & scsr::RDRF) {
      EXPECT_NE(status & (scsr::NF | scsr::FE), 0)
          << "value " << int{r.value} << " at " << r.sender << " baud arrived clean";
    }
  }
}

TEST_F(SciFixture, NinetySixHundredIsWithinToleranceOf9615) {
  set_up_sci(kBaud9615);
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 64; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 37));
  SimTime sent = chip.now();
  host.send(bytes, sent);
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    // Read each character shortly after it is complete, at the sender's pace.
    chip.run_until(sent + LineFrame{0, SimTime{0}, 9600}.end() * static_cast<int>(k) +
                   2050 * kCycleTime);
    std::uint8_t want = bytes[k];
    std::uint8_t status = scsr();
    ASSERT_EQ(status & (scsr::RDRF | scsr::OR | scsr::NF | scsr::FE), scsr::RDRF);
    EXPECT_EQ(chip.read(0x102F), want);
  }
}

TEST_F(SciFixture, HostSamplesTheUnitAtItsOwnRate) {
  set_up_sci(kBaud9615);
  chip.write(0x102F, 0x5A);
  run_cycles(3 * kCharCycles9615);
  std::vector<LineByte> got = host.take(chip.now());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].value, 0x5A);
  EXPECT_FALSE(got[0].noise || got[0].framing);

  host.set_baud(1200);
  chip.write(0x102F, 0x5A);
  run_cycles(3 * kCharCycles1200);
  for (const LineByte& b : host.take(chip.now())) EXPECT_TRUE(b.noise || b.framing);
}

}  // namespace
}  // namespace orv::sim::hc11
