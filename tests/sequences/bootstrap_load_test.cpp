// Whole bootstrap loads into simulated units, through the real serial worker.
#include "load_fixture.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/setting_names.h"
#include "core/text_format.h"

namespace orv::testing {
namespace {

struct BootstrapCase {
  const char* name;
  const char* unit;
  std::uint16_t loaderSize;
  bool adapter;
};

class BootstrapLoad : public LoadRunTest, public ::testing::WithParamInterface<BootstrapCase> {};

TEST_P(BootstrapLoad, ProgramsTheImageRestartsAndNumbersTheUnit) {
  const auto& p = GetParam();
  AttachUnit(p.unit);
  UseFirmware(sim::UnitKind::kDelegate, 210, 0xE180);
  LoadContext c = Context(p.loaderSize, true, p.adapter);
  const LoadOutcome outcome = RunBootstrapLoad(c);

  EXPECT_TRUE(outcome.done()) << "state " << int(outcome.state);
  EXPECT_EQ(LastStatusLine(), Text(text::kLoadingDone));
  EXPECT_EQ(UnitMemory(),
            std::vector<std::uint8_t>(image->Content().begin(), image->Content().end()));
  EXPECT_EQ(UnitSerial(), 1000u);
  auto counter = settings->ReadInteger(kSettingNames.delegateSerial);
  ASSERT_TRUE(counter.ok());
  EXPECT_EQ(*counter, 1000);
  EXPECT_TRUE(host->Asked(text::kReceivedSerial));
  EXPECT_NE(host->prompts.back().text.find("00001000"), std::string::npos);
  EXPECT_EQ(host->Asked(text::kPowerOffConnectCable), !p.adapter);
  EXPECT_EQ(host->Asked(text::kRestartByHand), !p.adapter);
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(
    DelegateFirmware, BootstrapLoad,
    ::testing::Values(
        BootstrapCase{"SmallLoaderWithAdapter", "sim:delegate,cpu=A1,write-cycle-ms=1", 256, true},
        BootstrapCase{"LargeLoaderWithAdapter", "sim:delegate,cpu=E1", 512, true},
        BootstrapCase{"SmallLoaderByHand", "sim:delegate,cpu=A1,cable=null-modem,write-cycle-ms=1",
                      256, false},
        BootstrapCase{"LargeLoaderByHand", "sim:delegate,cpu=E1,cable=null-modem", 512, false},
        // The adapter's cable left on, the adapter setting No: the operator
        // still switches the unit, and the port acts on the confirmed prompts.
        BootstrapCase{"LargeLoaderByHandOnTheAdapterCable", "sim:delegate,cpu=E1", 512, false},
        BootstrapCase{"SmallLoaderIntoAnEmptyUnit", "sim:delegate,cpu=A1,firmware=none", 256, true},
        BootstrapCase{"LargeLoaderIntoAnEmptyUnit", "sim:delegate,cpu=E0,firmware=none", 512,
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

struct NumberCase {
  const char* name;
  const char* unit;
  std::uint32_t serial;                 // the unit's number after the load
  std::optional<std::int32_t> counter;  // none: the counter was never made
  LoadState state;                      // NoFailure: "Loading done!"
  int told;                             // the final message
};

class UnitNumber : public LoadRunTest, public ::testing::WithParamInterface<NumberCase> {};

// A load gives a number only to a unit that has none (0 or 0xFFFFFE), and
// moves the counter only to a number the unit took.
TEST_P(UnitNumber, IsGivenOnlyWhereThereIsNoneAndCountedOnlyWhenTaken) {
  const auto& p = GetParam();
  AttachUnit(p.unit);
  UseFirmware(sim::UnitKind::kDelegate, 210, 0xE180);
  LoadContext c = Context(512, true, true);
  const LoadOutcome outcome = RunBootstrapLoad(c);
  EXPECT_EQ(outcome.state, p.state);
  EXPECT_EQ(outcome.done(), p.state == LoadState::NoFailure);
  EXPECT_EQ(UnitSerial(), p.serial);
  const auto counter = settings->ReadInteger(kSettingNames.delegateSerial);
  EXPECT_EQ(counter.ok() ? std::optional<std::int32_t>(*counter) : std::nullopt, p.counter);
  if (p.told) {
    ASSERT_TRUE(host->Asked(p.told));
    char number[16];
    std::snprintf(number, sizeof number, "%08u", p.serial);
    EXPECT_NE(host->prompts.back().text.find(number), std::string::npos)
        << host->prompts.back().text;
  } else {
    EXPECT_FALSE(host->Asked(text::kReceivedSerial));
    EXPECT_FALSE(host->Asked(text::kKeptSerial));
  }
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(
    AfterTheRestart, UnitNumber,
    ::testing::Values(NumberCase{"KeepsItsNumber", "sim:delegate,cpu=E1,serial=1234", 1234,
                                 std::nullopt, LoadState::NoFailure, text::kKeptSerial},
                      NumberCase{"KeepsTheHighestNumber", "sim:delegate,cpu=E1,serial=16777215",
                                 16777215, std::nullopt, LoadState::NoFailure, text::kKeptSerial},
                      NumberCase{"WithoutANumberGetsOne", "sim:delegate,cpu=E1,serial=0", 1000,
                                 1000, LoadState::NoFailure, text::kReceivedSerial},
                      NumberCase{"WithTheNoNumberMarkGetsOne",
                                 "sim:delegate,cpu=E1,serial=16777214", 1000, 1000,
                                 LoadState::NoFailure, text::kReceivedSerial},
                      // The counter made at 999 when the numbering began stays there: the
                      // next load offers 1000 again.
                      NumberCase{"RefusingItsNumberKeepsNone",
                                 "sim:delegate,cpu=E1,serial=0,refuse-serial", 0, 999,
                                 LoadState::SerialWriteFailed, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// 464 blocks of 16 bytes: the share done shows after every ninth block,
// from 2 % after the ninth to 99 % after block 459, then "100% done".
TEST_F(LoadRunTest, ProgressShowsTheShareDoneAfterEveryNinthBlock) {
  AttachUnit("sim:delegate,cpu=A1,write-cycle-ms=1");
  UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadSmall);
  LoadContext c = Context(256, true, true);
  c.verifyAfterLoad = false;
  ASSERT_TRUE(RunBootstrapLoad(c).done());
  std::vector<std::string> shares;
  const std::string hundred = Text(text::kHundredPercentDone);
  for (const std::string& line : host->statusLines) {
    if (line == hundred) break;
    for (unsigned percent = 0; percent <= 100; ++percent)
      if (line == FormatPercent(Text(text::kPercentDone), percent)) shares.push_back(line);
  }
  ASSERT_EQ(shares.size(), 464u / 9);
  EXPECT_EQ(shares.front(), FormatPercent(Text(text::kPercentDone), 2));
  EXPECT_EQ(shares.back(), FormatPercent(Text(text::kPercentDone), 99));
  EXPECT_NE(std::find(host->statusLines.begin(), host->statusLines.end(), hundred),
            host->statusLines.end());
}

TEST_F(LoadRunTest, DelegateFirmwareIntoACentralUnitWritesNothing) {
  AttachUnit("sim:central,cpu=E1");
  UseFirmware(sim::UnitKind::kDelegate, 210, 0xE180);
  const auto before = UnitMemory();
  LoadContext c = Context(512, true, true);
  const LoadOutcome outcome = RunBootstrapLoad(c);
  EXPECT_EQ(outcome.ending, LoadOutcome::Ending::Failed);
  EXPECT_EQ(outcome.state, LoadState::TargetMismatch);
  EXPECT_EQ(LastStatusLine(), Text(text::kTargetMismatch));
  EXPECT_FALSE(run.PartiallyLoaded);
  EXPECT_EQ(UnitMemory(), before);
  ExpectLineRestored();
}

}  // namespace
}  // namespace orv::testing
