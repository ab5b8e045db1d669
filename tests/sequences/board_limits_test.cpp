// What the unit's board and the boot-loader allow, met by a whole bootstrap
// load: a write into the on-chip EEPROM that the processor setting did not
// protect, a data byte damaged on its way to the unit, a boot-loader whose
// page write is slower than the EEPROM's byte-load window.
#include <fstream>
#include <iterator>

#include "core/firmware_builder.h"
#include "load_fixture.h"

namespace orv::testing {
namespace {

// An E1 behind a processor setting without its EEPROM protection (an E0,
// say): the block for $B600 goes to the on-chip EEPROM, which takes no
// write from the external bus, and the boot-loader's poll for the block's
// last byte never sees it. The firmware here carries bytes in that window
// (the builder's central images leave it erased, which the cells already
// hold).
TEST_F(LoadRunTest, UnprotectedOnChipEepromStopsTheLoadAtItsFirstBlock) {
  AttachUnit("sim:central,cpu=E1");
  auto made = MakeFirmwareMemory({FirmwareKind::Central, 220, sim::kCentralLoad, {}, {}});
  ASSERT_TRUE(made.ok());
  std::vector<std::uint8_t> memory = std::move(made).value();
  std::fill(memory.begin() + (kOnChipEepromFirst - sim::kCentralLoad),
            memory.begin() + (kOnChipEepromEnd - sim::kCentralLoad), 0x12);
  const auto file =
      BuildImageFile(sim::kCentralLoad, kDefaultReservedText, kCentralTypeCode, memory);
  auto read = ParseFirmwareFile(file);
  ASSERT_TRUE(read.ok()) << DescribeFault(read.fault());
  image = std::move(read).image();
  unsigned acknowledged = 0;
  host->onProgress = [&](const LoadProgress& p) { acknowledged = p.blocksDone; };
  LoadContext c = Context(512, false, true);
  RunBootstrapLoad(c);
  EXPECT_EQ(run.loadState, LoadState::WriteFailed);
  EXPECT_EQ(acknowledged, (kOnChipEepromFirst - sim::kCentralLoad) / 64);
  const std::size_t below = kOnChipEepromFirst - sim::kCentralLoad;
  const auto unit = UnitMemory();
  EXPECT_TRUE(std::equal(memory.begin(), memory.begin() + below, unit.begin()));
  ExpectLineRestored();
}

// The boot-loader counts only bytes received whole: a block with a data
// byte lost to a framing error waits for one more and is never
// acknowledged, for either boot-loader.
class DamagedDataByte : public LoadRunTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(DamagedDataByte, FailsTheBlock) {
  const unsigned loaderSize = GetParam();
  AttachUnit(loaderSize == 256 ? "sim:delegate,cpu=A1" : "sim:delegate,cpu=E1");
  UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadLarge);
  constexpr unsigned kDamagedAfter = 4;
  unsigned acknowledged = 0;
  host->onProgress = [&](const LoadProgress& p) {
    acknowledged = p.blocksDone;
    if (p.blocksDone != kDamagedAfter) return;
    // The next write block: the command's two bytes, then its data byte 5.
    unit->Control([](sim::SimUnit& u, sim::SimTime) {
      sim::LineFaults faults;
      faults.noise_at = {u.cable().to_unit().sent() + 2 + 5};
      u.cable().to_unit().SetFaults(faults);
    });
  };
  LoadContext c = Context(static_cast<std::uint16_t>(loaderSize), true, true);
  RunBootstrapLoad(c);
  EXPECT_EQ(run.loadState, LoadState::WriteFailed);
  EXPECT_EQ(acknowledged, kDamagedAfter);
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(BothBootLoaders, DamagedDataByte, ::testing::Values(256u, 512u));

#ifdef ORV_SLOWED_LARGE_LOADER_IMAGE
// A boot-loader with a delay in its page loop: after the first byte the
// EEPROM's byte-load window closes, the write cycle starts and the later
// bytes of the page are lost; its completion poll never sees the last byte,
// so the first block is never acknowledged, as on a real unit.
TEST_F(LoadRunTest, PageWriteSlowerThanTheByteLoadWindowKeepsOnlyTheFirstByte) {
  std::ifstream file(ORV_SLOWED_LARGE_LOADER_IMAGE, std::ios::binary);
  ASSERT_TRUE(file) << ORV_SLOWED_LARGE_LOADER_IMAGE;
  const std::vector<std::uint8_t> slowed{std::istreambuf_iterator<char>(file),
                                         std::istreambuf_iterator<char>()};
  AttachUnit("sim:delegate,cpu=E0,firmware=none");
  UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadLarge);
  unsigned acknowledged = 0;
  host->onProgress = [&](const LoadProgress& p) { acknowledged = p.blocksDone; };
  LoadContext c = Context(512, false, true);
  c.loader.image = slowed;
  RunBootstrapLoad(c);
  EXPECT_EQ(run.loadState, LoadState::WriteFailed);
  EXPECT_EQ(acknowledged, 0u);
  // The first lead-in block writes the page below the load address with the
  // image's first bytes.
  std::vector<std::uint8_t> page;
  unit->Control([&](sim::SimUnit& u, sim::SimTime) {
    const auto& cells = u.eeprom().contents();
    const std::size_t from = (sim::kDelegateLoadLarge & 0xFF00) - u.eeprom_base();
    page.assign(cells.begin() + from, cells.begin() + from + 64);
  });
  EXPECT_EQ(page[0], image->Content()[0]);
  EXPECT_EQ(std::vector<std::uint8_t>(page.begin() + 1, page.end()),
            std::vector<std::uint8_t>(63, 0xFF));
}
#endif

}  // namespace
}  // namespace orv::testing
