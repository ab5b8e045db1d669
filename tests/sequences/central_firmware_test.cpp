// Central firmware (32 KB from $8000) loaded by bootstrap into a central
// unit, with and without the on-chip EEPROM window left alone.
#include <algorithm>
#include <vector>

#include "core/setting_names.h"
#include "load_fixture.h"

namespace orv::testing {
namespace {

constexpr std::size_t kWindowFrom = 0xB600 - sim::kCentralLoad;
constexpr std::size_t kWindowBytes = 0x200;

// Words of 0x00FF sum as the erased 0xFFFF words do, so the unit's image
// still checks out with this in the window, yet a write there shows.
std::vector<std::uint8_t> WindowPattern() {
  std::vector<std::uint8_t> pattern(kWindowBytes);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = i % 2 ? 0xFF : 0x00;
  return pattern;
}

bool SentInOrder(const std::vector<std::uint8_t>& sent, std::vector<std::uint8_t> bytes) {
  return std::search(sent.begin(), sent.end(), bytes.begin(), bytes.end()) != sent.end();
}

struct CentralCase {
  const char* name;
  const char* unit;
  bool protectEeprom;
  bool resetParameters;
  std::uint16_t loaderSize = 512;
};

class CentralFirmware : public LoadRunTest, public ::testing::WithParamInterface<CentralCase> {};

TEST_P(CentralFirmware, ProgramsTheUnitAndNumbersItFromTheCentralCounter) {
  const auto& p = GetParam();
  AttachUnit(p.unit);
  UseFirmware(sim::UnitKind::kCentral, 220, sim::kCentralLoad);
  unit->Control([](sim::SimUnit& u, sim::SimTime) {
    u.eeprom().SetContents(static_cast<std::uint32_t>(kWindowFrom), WindowPattern());
  });
  host->resetParameters = p.resetParameters;
  LoadProgress last;
  LoadPhase phase = LoadPhase::Prompts;
  host->onPhase = [&](LoadPhase entered) { phase = entered; };
  host->onProgress = [&](const LoadProgress& progress) {
    if (phase == LoadPhase::Programming) last = progress;
  };
  const std::size_t mark = WireMark();
  LoadContext c = Context(p.loaderSize, p.protectEeprom, true);
  EXPECT_TRUE(RunBootstrapLoad(c).done());

  EXPECT_EQ(LastStatusLine(), Text(text::kLoadingDone)) << "state " << int(run.loadState);
  const auto memory = UnitMemory();
  auto expected = std::vector<std::uint8_t>(image->Content().begin(), image->Content().end());
  const unsigned blocks = 0x8000 / BootLoaderBlockSize(p.loaderSize);
  EXPECT_EQ(last.blocksTotal, blocks);
  if (p.protectEeprom) {
    // Eight blocks of 64 skipped, the page set again after them.
    EXPECT_EQ(last.blocksDone, 504u);
    EXPECT_TRUE(SentInOrder(SentToUnitSince(mark), {0x01, 0x02, 0xB8}));
    const auto pattern = WindowPattern();
    std::copy(pattern.begin(), pattern.end(), expected.begin() + kWindowFrom);
  } else {
    EXPECT_EQ(last.blocksDone, blocks);
  }
  ASSERT_EQ(memory.size(), expected.size());
  for (std::size_t i = 0; i < memory.size(); ++i) {
    ASSERT_EQ(memory[i], expected[i]) << "at $" << std::hex << sim::kCentralLoad + i;
  }

  int resets = -1;
  unit->Control([&](sim::SimUnit& u, sim::SimTime) { resets = u.settings().parameter_resets; });
  EXPECT_EQ(resets, p.resetParameters ? 1 : 0);
  EXPECT_EQ(UnitSerial(), 1000u);
  auto counter = settings->ReadInteger(kSettingNames.centralSerial);
  ASSERT_TRUE(counter.ok());
  EXPECT_EQ(*counter, 1000);
  EXPECT_FALSE(settings->ValueExists(kSettingNames.delegateSerial));
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(
    Bootstrap, CentralFirmware,
    ::testing::Values(CentralCase{"ProtectedWindow", "sim:central,cpu=E1", true, false},
                      CentralCase{"WholeImageWithReset", "sim:central,cpu=E0", false, true},
                      CentralCase{"SmallLoaderIntoAnEmptyUnit",
                                  "sim:central,cpu=A0,firmware=none,write-cycle-ms=1", false, false,
                                  256}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::testing
