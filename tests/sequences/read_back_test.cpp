// The read-back after programming, on units that run whatever they hold
// (self-check=off): a worn cell in the middle of a page is acknowledged like
// any other, and only the read-back, or the version the restarted unit
// names, tells that the unit does not hold the file.
#include <algorithm>
#include <cstdio>

#include "core/firmware_builder.h"
#include "core/setting_names.h"
#include "core/text_format.h"
#include "load_fixture.h"

namespace orv::testing {
namespace {

constexpr std::uint32_t kLoad = 0xE180;
constexpr std::uint16_t kMidPage = 0xE9A1;  // page $E980-$E9BF; the loader polls $E9BF
constexpr std::uint16_t kVersionLow = 0xFFD5;

struct ReadBackCase {
  const char* name;
  const char* unit;
  bool verify;
  LoadState state;  // NoFailure: "Loading done!"
  VerifyFinding::Kind kind = VerifyFinding::Kind::Byte;
  std::uint16_t address = 0;  // the cell the unit gets wrong
};

class ReadBack : public LoadRunTest, public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(ReadBack, EndsDoneOnlyWhenTheUnitHoldsTheImageOrSaysWhereItDiffers) {
  const auto& p = GetParam();
  AttachUnit(p.unit);
  UseFirmware(sim::UnitKind::kDelegate, 210, kLoad);
  bool restarted = false;
  host->onPhase = [&](LoadPhase phase) { restarted |= phase == LoadPhase::Restart; };
  LoadContext c = Context(512, true, true);
  c.verifyAfterLoad = p.verify;
  const LoadOutcome outcome = RunBootstrapLoad(c);

  const auto memory = UnitMemory();
  const std::size_t at = p.address - kLoad;
  const std::uint8_t file = image->Content()[at];
  ASSERT_NE(memory[at], file) << "the weak cell must keep a bit the file changes";
  EXPECT_EQ(outcome.state, p.state);
  EXPECT_EQ(outcome.done(), p.state == LoadState::NoFailure);
  if (outcome.done()) {
    // What verify is on by default for: done, on a unit that differs.
    EXPECT_EQ(LastStatusLine(), Text(text::kLoadingDone));
    EXPECT_EQ(UnitSerial(), 1000u);
  } else {
    ASSERT_TRUE(outcome.finding);
    EXPECT_EQ(outcome.finding->kind, p.kind);
    if (p.kind == VerifyFinding::Kind::Byte) {
      EXPECT_EQ(outcome.finding->address, p.address);
      EXPECT_EQ(outcome.finding->unitValue, memory[at]);
      EXPECT_EQ(outcome.finding->fileValue, file);
      EXPECT_EQ(LastStatusLine(),
                FormatVerifyMismatch(Text(text::kVerifyFailed), p.address, memory[at], file));
      EXPECT_FALSE(restarted) << "an image that differs must not be started";
    } else {
      const std::uint16_t held = static_cast<std::uint16_t>(memory[at - 1] << 8 | memory[at]);
      EXPECT_EQ(outcome.finding->unitValue, held);
      EXPECT_EQ(outcome.finding->fileValue, 210);
      EXPECT_EQ(LastStatusLine(), FormatVersions(Text(text::kOldFirmwareStillRuns), held, 210));
    }
    // No serial-number phase: the unit keeps none, the counter is not made.
    EXPECT_EQ(UnitSerial(), 0u);
    EXPECT_FALSE(settings->ValueExists(kSettingNames.delegateSerial));
  }
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(
    WeakCells, ReadBack,
    ::testing::Values(
        // An erased unit: the weak cell keeps bit 0 set where the file has it clear.
        ReadBackCase{"MidPageCellIsFound",
                     "sim:delegate,cpu=E1,self-check=off,firmware=none,weak-cell=0xE9A1", true,
                     LoadState::VerifyFailed, VerifyFinding::Kind::Byte, kMidPage},
        ReadBackCase{"MidPageCellGoesUnnoticedWithoutVerify",
                     "sim:delegate,cpu=E1,self-check=off,firmware=none,weak-cell=0xE9A1", false,
                     LoadState::NoFailure, VerifyFinding::Kind::Byte, kMidPage},
        // Version 2.00 (0x00C8) in the unit, 2.10 (0x00D2) in the file: bit 1
        // of $FFD5 stays clear and the unit then says 2.08.
        ReadBackCase{"VersionCellIsFoundByTheReadBack",
                     "sim:delegate,cpu=E1,self-check=off,weak-cell=0xFFD5:0x02", true,
                     LoadState::VerifyFailed, VerifyFinding::Kind::Byte, kVersionLow},
        ReadBackCase{"VersionCellShowsAfterTheRestart",
                     "sim:delegate,cpu=E1,self-check=off,weak-cell=0xFFD5:0x02", false,
                     LoadState::VerifyFailed, VerifyFinding::Kind::Version, kVersionLow}),
    [](const auto& info) { return std::string(info.param.name); });

class CellLostAfterItsWrite : public LoadRunTest,
                              public ::testing::WithParamInterface<std::uint16_t> {};

// A cell that loses its byte once the block is acknowledged, at either end
// of a page or of the image: the read-back compares every byte it asked for
// and names the first that differs.
TEST_P(CellLostAfterItsWrite, IsFoundWhereverItSits) {
  const std::uint16_t address = GetParam();
  AttachUnit("sim:delegate,cpu=E1,self-check=off");
  UseFirmware(sim::UnitKind::kDelegate, 210, kLoad);
  const std::uint8_t file = image->Content()[address - kLoad];
  const auto lost = static_cast<std::uint8_t>(file ^ 0x81);
  bool restarted = false;
  host->onPhase = [&](LoadPhase phase) {
    restarted |= phase == LoadPhase::Restart;
    if (phase != LoadPhase::ReadBack) return;
    unit->Control([&](sim::SimUnit& u, sim::SimTime) {
      u.eeprom().SetContents(address - u.eeprom_base(), {lost});
    });
  };
  LoadContext c = Context(512, true, true);
  const LoadOutcome outcome = RunBootstrapLoad(c);
  EXPECT_EQ(outcome.state, LoadState::VerifyFailed);
  ASSERT_TRUE(outcome.finding);
  EXPECT_EQ(outcome.finding->address, address);
  EXPECT_EQ(outcome.finding->unitValue, lost);
  EXPECT_EQ(outcome.finding->fileValue, file);
  EXPECT_FALSE(restarted);
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(OfThePage, CellLostAfterItsWrite,
                         ::testing::Values(0xE180, 0xE200, 0xE2FF, 0xFFFF), [](const auto& info) {
                           char name[8];
                           std::snprintf(name, sizeof name, "At%04X", info.param);
                           return std::string(name);
                         });

TEST_F(LoadRunTest, ReadBackNamesAddressAndBothValuesInEnglish) {
  AttachUnit("sim:delegate,cpu=E1,self-check=off,firmware=none,weak-cell=0xE9A1");
  UseFirmware(sim::UnitKind::kDelegate, 210, kLoad);
  ASSERT_EQ(image->Content()[kMidPage - kLoad], TestPatternByte(kMidPage));
  LoadContext c = Context(512, true, false);
  EXPECT_EQ(RunBootstrapLoad(c).state, LoadState::VerifyFailed);
  EXPECT_EQ(LastStatusLine(), "Verify failed at 0xE9A1: the unit holds 0x97, the file 0x96!");
  // Without an adapter the failure is also announced in a message box.
  EXPECT_TRUE(host->Asked(text::kLoadFailed));
  EXPECT_FALSE(host->Asked(text::kRestartByHand));
}

// A read command or reply damaged on the line is not the unit's memory: the
// page is read once more and the load goes on.
class DamagedReply : public LoadRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DamagedReply, ReadBackRereadsThePageAndGoesOn) {
  const bool drop = GetParam();
  AttachUnit("sim:delegate,cpu=E1,self-check=off");
  UseFirmware(sim::UnitKind::kDelegate, 210, kLoad);
  host->onPhase = [&](LoadPhase phase) {
    if (phase == LoadPhase::ReadBack) FaultToHost(1000, drop, 0x04);
  };
  LoadContext c = Context(512, true, true);
  const LoadOutcome outcome = RunBootstrapLoad(c);
  EXPECT_TRUE(outcome.done()) << int(outcome.state);
  EXPECT_EQ(UnitMemory(),
            std::vector<std::uint8_t>(image->Content().begin(), image->Content().end()));
  // The status line counted the read-back up to its end.
  const std::string full = FormatPercent(Text(text::kVerifyingPercent), 100);
  EXPECT_NE(std::find(host->statusLines.begin(), host->statusLines.end(), full),
            host->statusLines.end());
}

INSTANTIATE_TEST_SUITE_P(OnTheLine, DamagedReply, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Dropped" : "Flipped"; });

}  // namespace
}  // namespace orv::testing
