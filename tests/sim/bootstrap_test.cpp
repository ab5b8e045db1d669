// The bootstrap download: lead byte, echo, the end of the download for the
// A and E series, and the start of the downloaded program.
#include <gtest/gtest.h>

#include <vector>

#include "sim/hc11/chip.h"
#include "sim/host_endpoint.h"

namespace orv::sim::hc11 {
namespace {

const SimTime kCharTime1200 = LineFrame{0, SimTime{0}, 1201.92}.end();

// Records what the board's external bus sees.
class BusProbe final : public ExternalDevice {
 public:
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
  std::uint8_t read(std::uint16_t, SimTime) override { return 0x00; }
  void write(std::uint16_t a, std::uint8_t v, SimTime) override { writes.emplace_back(a, v); }
};

struct Unit {
  explicit Unit(Processor type) : chip(type, BootMode::bootstrap), host(1200) {
    host.connect(&chip);
    chip.connect_tx(&host);
  }
  // Sends the lead byte and the image at 1200 baud; returns when the last
  // character has left the host.
  SimTime download(const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> wire{0xFF};
    wire.insert(wire.end(), image.begin(), image.end());
    return host.send(wire, chip.now());
  }
  Chip chip;
  HostEndpoint host;
};

// A program padded with 0xFF as a boot-loader image is.
std::vector<std::uint8_t> image(std::vector<std::uint8_t> code, std::size_t size) {
  code.resize(size, 0xFF);
  return code;
}

const std::vector<std::uint8_t> kMarkProgram = {
    0x86, 0x5A,  // LDAA #$5A
    0x97, 0x80,  // STAA $80
    0x20, 0xFE,  // BRA *
};

TEST(Bootstrap, ASeriesLoads256BytesEchoesThemAndStartsAtOnce) {
  Unit u(Processor::kA1);
  auto img = image(kMarkProgram, 256);
  img[255] = 0x12;  // the last byte is echoed like every other
  SimTime sent = u.download(img);
  u.chip.run_until(sent + SimTime{std::chrono::milliseconds(2)});
  ASSERT_TRUE(u.chip.bootstrap().started_at().has_value());
  EXPECT_LT(*u.chip.bootstrap().started_at(), sent + SimTime{std::chrono::milliseconds(1)});
  EXPECT_EQ(u.chip.ram()[0x80], 0x5A) << "the program ran";

  u.chip.run_until(u.chip.now() + 2 * kCharTime1200);
  std::vector<LineByte> echo = u.host.take(u.chip.now());
  ASSERT_EQ(echo.size(), 256u) << "the lead byte is not echoed";
  for (std::size_t i = 0; i < echo.size(); ++i) {
    EXPECT_EQ(echo[i].value, img[i]) << i;
    EXPECT_FALSE(echo[i].noise || echo[i].framing) << i;
  }
}

TEST(Bootstrap, ESeriesEndsA510ByteDownloadAfterFourIdleCharacters) {
  Unit u(Processor::kE0);
  auto img = image(kMarkProgram, 510);
  SimTime sent = u.download(img);
  u.chip.run_until(sent + 3 * kCharTime1200);
  EXPECT_FALSE(u.chip.bootstrap().started_at().has_value())
      << "three idle characters are not enough";
  EXPECT_EQ(u.chip.bootstrap().bytes_loaded(), 510u);
  u.chip.run_until(sent + 5 * kCharTime1200);
  ASSERT_TRUE(u.chip.bootstrap().started_at().has_value());
  SimTime idle = *u.chip.bootstrap().started_at() - sent;
  EXPECT_GT(idle, 4 * kCharTime1200 - SimTime{std::chrono::milliseconds(1)});
  EXPECT_LT(idle, 4 * kCharTime1200 + SimTime{std::chrono::milliseconds(1)});
  EXPECT_EQ(u.chip.ram()[0x80], 0x5A);
  EXPECT_EQ(u.host.take_clean(u.chip.now()), img);
}

TEST(Bootstrap, ESeriesStartsRightAfterThe512thByte) {
  Unit u(Processor::kE1);
  SimTime sent = u.download(image(kMarkProgram, 512));
  u.chip.run_until(sent + SimTime{std::chrono::milliseconds(2)});
  ASSERT_TRUE(u.chip.bootstrap().started_at().has_value());
  EXPECT_LT(*u.chip.bootstrap().started_at(), sent + SimTime{std::chrono::milliseconds(1)});
  EXPECT_EQ(u.chip.ram()[0x80], 0x5A);
}

TEST(Bootstrap, LeadByteAtTheWrongRateIsNotTaken) {
  Unit u(Processor::kA0);
  u.host.set_baud(9600);
  u.host.send(std::vector<std::uint8_t>{0xFF}, u.chip.now());
  u.chip.run_until(u.chip.now() + 4 * kCharTime1200);
  EXPECT_EQ(u.chip.bootstrap().phase(), Bootstrap::Phase::waiting_for_lead);

  u.host.set_baud(1200);
  SimTime sent = u.download(image(kMarkProgram, 256));
  u.chip.run_until(sent + SimTime{std::chrono::milliseconds(2)});
  EXPECT_TRUE(u.chip.bootstrap().started_at().has_value());
  EXPECT_EQ(u.chip.ram()[0], 0x86);
}

TEST(Bootstrap, ProgramStartsWithTheSciAt1200) {
  Unit u(Processor::kA1);
  auto img =
      image({0x86, 0x42, 0xB7, 0x10, 0x2F, 0x20, 0xFE}, 256);  // LDAA #$42; STAA $102F; BRA *
  SimTime sent = u.download(img);
  u.chip.run_until(sent + 4 * kCharTime1200);
  std::vector<std::uint8_t> got = u.host.take_clean(u.chip.now());
  ASSERT_EQ(got.size(), 257u);
  EXPECT_EQ(got.back(), 0x42);
  EXPECT_EQ(u.chip.read(0x102B), 0x33);
  EXPECT_EQ(u.chip.read(0x102D), sccr2::TE | sccr2::RE);
}

TEST(Bootstrap, ClearingRbootAndSettingMdaReachesTheExternalBus) {
  Unit u(Processor::kE1);
  BusProbe probe;
  u.chip.external_bus().attach(0x2000, 0x2000, probe);
  auto img = image(
      {
          0x86, 0x08, 0xB7, 0x20, 0x00,  // LDAA #$08; STAA $2000 (single chip: goes nowhere)
          0xB6, 0x10, 0x3C,              // LDAA HPRIO
          0x84, 0x7F, 0x8A, 0x20,        // ANDA #$7F; ORAA #$20
          0xB7, 0x10, 0x3C,              // STAA HPRIO
          0x86, 0x09, 0xB7, 0x20, 0x00,  // LDAA #$09; STAA $2000
          0x20, 0xFE,                    // BRA *
      },
      510);
  SimTime sent = u.download(img);
  EXPECT_EQ(u.chip.mode(), BootMode::bootstrap);
  u.chip.run_until(sent + 5 * kCharTime1200);
  EXPECT_EQ(u.chip.mode(), BootMode::special_test);
  EXPECT_FALSE(u.chip.read(0x103C) & hprio::RBOOT);
  ASSERT_EQ(probe.writes.size(), 1u);
  EXPECT_EQ(probe.writes[0], (std::pair<std::uint16_t, std::uint8_t>{0x2000, 0x09}));
}

TEST(Bootstrap, NormalModesCannotTouchTheSpecialBits) {
  Chip chip(Processor::kA1, BootMode::single_chip);
  chip.write(0x103C, 0xE5);
  EXPECT_EQ(chip.read(0x103C), 0x05);
  EXPECT_EQ(chip.mode(), BootMode::single_chip);
  Chip test(Processor::kA1, BootMode::special_test);
  test.write(0x103C, 0x25);  // SMOD cleared for good: normal expanded
  test.write(0x103C, 0x65);
  EXPECT_EQ(test.mode(), BootMode::expanded);
}

}  // namespace
}  // namespace orv::sim::hc11
