// The read-back after programming, on units that run whatever they hold
// (self-check=off): a worn cell in the middle of a page is acknowledged like
// any other, and only the read-back, or the version the restarted unit
// names, tells that the unit does not hold the file.
#include <algorithm>
#include <cstdio>
#include <set>

#include "core/firmware_builder.h"
#include "core/setting_names.h"
#include "core/text_format.h"
#include "load_fixture.h"

namespace orv::testing {
namespace {

constexpr std::uint32_t kLoad = 0xE180;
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
        // With the read-back off nothing is checked, the version neither.
        ReadBackCase{"VersionCellGoesUnnoticedWithoutVerify",
                     "sim:delegate,cpu=E1,self-check=off,weak-cell=0xFFD5:0x02", false,
                     LoadState::NoFailure, VerifyFinding::Kind::Byte, kVersionLow}),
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
  EXPECT_EQ(LastStatusLine(),
            "Read-back failed at 0xE9A1: the unit holds 0x97, the file 0x96. Load the unit again!");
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

// Damage on the line during the read-back of the first page ($E100-$E1FF:
// 256 replies per read), counted in the unit's replies from the start of
// the read-back. A read with a reply dropped comes back short.
struct LineCase {
  const char* name;
  std::set<std::uint64_t> dropped;
  std::map<std::uint64_t, std::uint8_t> flipped;
  LoadState state;  // NoFailure: the load ends done
  std::optional<VerifyFinding::Kind> finding{};
  std::uint16_t address = 0;
};

class ReadsOfAPage : public LoadRunTest, public ::testing::WithParamInterface<LineCase> {};

// Only two reads that agree tell what the unit holds; reads that never
// agree tell of the line. A short read earns the page a third read.
TEST_P(ReadsOfAPage, TellTheUnitsMemoryOnlyWhenTwoAgree) {
  const auto& p = GetParam();
  AttachUnit("sim:delegate,cpu=E1,self-check=off");
  UseFirmware(sim::UnitKind::kDelegate, 210, kLoad);
  host->onPhase = [&](LoadPhase phase) {
    if (phase != LoadPhase::ReadBack) return;
    sim::LineFaults faults;
    faults.drop_at = p.dropped;
    faults.flip_at = p.flipped;
    FaultsToHost(faults);
  };
  LoadContext c = Context(512, true, true);
  const LoadOutcome outcome = RunBootstrapLoad(c);

  EXPECT_EQ(outcome.state, p.state);
  EXPECT_EQ(outcome.done(), p.state == LoadState::NoFailure);
  ASSERT_EQ(outcome.finding.has_value(), p.finding.has_value());
  if (p.finding) {
    EXPECT_EQ(outcome.finding->kind, *p.finding);
    EXPECT_EQ(outcome.finding->address, p.address);
  }
  if (p.finding == VerifyFinding::Kind::ReadsDisagree) {
    EXPECT_EQ(LastStatusLine(), FormatAddress(Text(text::kReadBackReadsDisagree), p.address));
  }
  // The line's damage never reached the unit.
  EXPECT_EQ(UnitMemory(),
            std::vector<std::uint8_t>(image->Content().begin(), image->Content().end()));
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(
    FirstPage, ReadsOfAPage,
    ::testing::Values(
        // Short, then one flipped byte: the third read holds the file's bytes.
        LineCase{"ShortThenDifferentThenRight", {10}, {{256 + 20, 0x04}}, LoadState::NoFailure},
        // Two whole reads, each damaged elsewhere: neither is the memory.
        LineCase{"TwoWholeReadsDisagree",
                 {},
                 {{20, 0x04}, {256 + 30, 0x04}},
                 LoadState::NoLoaderContact,
                 VerifyFinding::Kind::ReadsDisagree,
                 0xE100},
        LineCase{"ShortThenTwoThatDisagree",
                 {10},
                 {{256 + 20, 0x04}, {512 + 30, 0x04}},
                 LoadState::NoLoaderContact,
                 VerifyFinding::Kind::ReadsDisagree,
                 0xE100},
        // Short, then one whole read, then short again: nothing confirms it.
        LineCase{"OneWholeReadAmongShortOnes",
                 {10, 512 + 10},
                 {{256 + 20, 0x04}},
                 LoadState::NoLoaderContact,
                 VerifyFinding::Kind::ReadsDisagree,
                 0xE100},
        // The same damage twice is indistinguishable from the memory.
        LineCase{"SecondAndThirdAgree",
                 {10},
                 {{256 + 20, 0x04}, {512 + 20, 0x04}},
                 LoadState::VerifyFailed,
                 VerifyFinding::Kind::Byte,
                 0xE114},
        LineCase{"NoReadComesBackWhole", {10, 256 + 10, 512 + 10}, {}, LoadState::NoLoaderContact}),
    [](const auto& info) { return std::string(info.param.name); });

// A passing read-back ends at "100% done", which the status line keeps
// through the restart; the read-back's own text is not the restart's.
TEST_F(LoadRunTest, PassingReadBackShowsAllDoneThroughTheRestart) {
  AttachUnit("sim:delegate,cpu=E1");
  UseFirmware(sim::UnitKind::kDelegate, 210, kLoad);
  std::string atRestart;
  host->onPhase = [&](LoadPhase phase) {
    if (phase == LoadPhase::Restart) atRestart = LastStatusLine();
  };
  LoadContext c = Context(512, true, true);
  ASSERT_TRUE(RunBootstrapLoad(c).done());
  EXPECT_EQ(atRestart, Text(text::kHundredPercentDone));

  // Read as the operator sees them, in both languages: the read-back's
  // progress and the restart's status window start differently.
  for (const char* language : {"english", "swedish"}) {
    auto library = LoadLanguageLibrary(LanguageLibraryFileName(language));
    ASSERT_TRUE(library.ok());
    const std::string readBack =
        FormatPercent((*library)->FetchText(text::kVerifyingPercent, 512), 100);
    const std::string firstWord = readBack.substr(0, readBack.find(' '));
    for (int id : {text::kRestarting, text::kVerifyingSerial, text::kWritingSerial}) {
      const std::string restart = (*library)->FetchText(id, 512);
      EXPECT_NE(restart.substr(0, restart.find(' ')), firstWord) << language << " " << id;
    }
  }
}

// The read-back found the file's bytes, yet the restarted unit names another
// version: it is numbered as any unit (the number is the unit's, not its
// firmware's), the operator learns the number, and the run ends on the
// version, not done.
TEST_F(LoadRunTest, OtherVersionAfterTheRestartStillNumbersTheUnit) {
  AttachUnit("sim:delegate,cpu=E1,self-check=off");
  UseFirmware(sim::UnitKind::kDelegate, 210, kLoad);
  // Something else starts than what the read-back saw: the version cell
  // changes as the unit powers down.
  host->onPhase = [&](LoadPhase phase) {
    if (phase != LoadPhase::Restart) return;
    unit->Control([](sim::SimUnit& u, sim::SimTime) {
      u.eeprom().SetContents(kVersionLow - u.eeprom_base(), {0xD0});
    });
  };
  LoadContext c = Context(512, true, true);
  const LoadOutcome outcome = RunBootstrapLoad(c);

  EXPECT_EQ(outcome.state, LoadState::VerifyFailed);
  ASSERT_TRUE(outcome.finding);
  EXPECT_EQ(outcome.finding->kind, VerifyFinding::Kind::Version);
  EXPECT_EQ(LastStatusLine(), FormatVersions(Text(text::kOldFirmwareStillRuns), 208, 210));
  EXPECT_EQ(UnitSerial(), 1000u);
  EXPECT_EQ(settings->ReadInteger(kSettingNames.delegateSerial).value(), 1000);
  EXPECT_TRUE(host->Asked(text::kReceivedSerial));
  EXPECT_EQ(host->finalSerial, 1000u);
  ExpectLineRestored();
}

// Stop confirmed while the read-back runs: every block is written, nothing
// checked, the unit not started. The message and the status line say just
// that, and the unit keeps the whole image and gets no number.
TEST_F(LoadRunTest, StopDuringTheReadBackSaysWrittenNotCheckedNotStarted) {
  AttachUnit("sim:delegate,cpu=E1,cable=null-modem");
  UseFirmware(sim::UnitKind::kDelegate, 210, kLoad);
  host->handsOn = unit;
  bool restarted = false, clicked = false;
  unsigned pagesRead = 0;
  LoadPhase now = LoadPhase::Prompts;
  host->onPhase = [&](LoadPhase phase) {
    now = phase;
    restarted |= phase == LoadPhase::Restart;
  };
  host->onProgress = [&](const LoadProgress& p) {
    if (now == LoadPhase::ReadBack) pagesRead = p.blocksDone;
  };
  LoadContext c = Context(512, true, false);
  host->onEvents = [&] {
    if (pagesRead < 3 || clicked) return;
    clicked = true;
    EXPECT_EQ(PressStartStop(c).ending, LoadOutcome::Ending::NotStarted);
  };
  run.target = LoadTarget::Delegate;
  const LoadOutcome outcome = PressStartStop(c);

  ASSERT_TRUE(clicked);
  EXPECT_EQ(outcome.ending, LoadOutcome::Ending::Stopped);
  EXPECT_EQ(outcome.state, LoadState::StoppedByUser);
  EXPECT_TRUE(outcome.stoppedWritten);
  std::vector<int> afterStop;
  for (const Prompt& prompt : host->prompts)
    if (prompt.id == text::kAreYouSure || !afterStop.empty()) afterStop.push_back(prompt.id);
  EXPECT_EQ(afterStop,
            (std::vector<int>{text::kAreYouSure, text::kStopWrittenUnchecked, text::kLoadFailed}));
  EXPECT_EQ(LastStatusLine(), Text(text::kStoppedWrittenUnchecked));
  EXPECT_FALSE(restarted);
  EXPECT_EQ(UnitMemory(),
            std::vector<std::uint8_t>(image->Content().begin(), image->Content().end()));
  EXPECT_EQ(UnitSerial(), 0u);
  ExpectLineRestored();
}

}  // namespace
}  // namespace orv::testing
