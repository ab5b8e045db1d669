// Whole bootstrap loads into simulated units, through the real serial worker.
#include "load_fixture.h"

#include "core/setting_names.h"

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

TEST_F(LoadRunTest, NumberedUnitKeepsItsNumber) {
  AttachUnit("sim:delegate,cpu=E1,serial=1234");
  UseFirmware(sim::UnitKind::kDelegate, 210, 0xE180);
  LoadContext c = Context(512, true, true);
  RunBootstrapLoad(c);
  EXPECT_EQ(LastStatusLine(), Text(text::kLoadingDone));
  EXPECT_EQ(UnitSerial(), 1234u);
  EXPECT_FALSE(settings->ValueExists(kSettingNames.delegateSerial));
  ASSERT_TRUE(host->Asked(text::kKeptSerial));
  EXPECT_NE(host->prompts.back().text.find("00001234"), std::string::npos);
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
