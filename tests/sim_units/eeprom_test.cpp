#include "sim/eeprom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace orv::sim {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// The large boot-loader presents one byte every 35 E cycles (17.5 us).
constexpr SimTime kLoaderStep = std::chrono::nanoseconds{17500};

struct Device {
  std::size_t size;
  std::uint32_t base;     // where the board maps it
  std::uint32_t unlock1;  // receives 0x55
  std::uint32_t unlock2;  // receives 0xAA and 0xA0
};
constexpr Device kDelegate{8192, 0xE000, 0xEAAA, 0xF555};
constexpr Device kCentral{32768, 0x8000, 0xAAAA, 0xD555};

// Writes the unlock sequence at the loader's pace from `now` on, then the
// bytes, the later ones `data_step` apart; returns the time of the last byte.
SimTime UnlockedLoad(Eeprom& e, const Device& d, std::uint32_t address,
                     const std::vector<std::uint8_t>& bytes, SimTime now,
                     SimTime data_step = kLoaderStep) {
  e.Write(d.unlock2, 0xAA, now);
  e.Write(d.unlock1, 0x55, now += kLoaderStep);
  e.Write(d.unlock2, 0xA0, now += kLoaderStep);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    e.Write(address + i, bytes[i], now += (i == 0 ? kLoaderStep : data_step));
  return now;
}

class EepromDevices : public ::testing::TestWithParam<Device> {};

TEST_P(EepromDevices, FullPageWrittenBackToBackIsStoredAfterTheWriteCycle) {
  const Device& d = GetParam();
  Eeprom e(d.size);
  std::vector<std::uint8_t> page(64);
  for (int i = 0; i < 64; ++i) page[i] = static_cast<std::uint8_t>(0x40 + i);
  const std::uint32_t address = d.base + 0x1C0;
  SimTime last = UnlockedLoad(e, d, address, page, SimTime{0});

  // Polling the last byte: bit 7 complemented until the cycle is over.
  EXPECT_EQ(e.Read(address + 63, last), page[63] ^ 0x80);
  SimTime done = last + Eeprom::kByteLoadWindow + Eeprom::kDefaultWriteCycle;
  EXPECT_EQ(e.Read(address + 63, done - std::chrono::nanoseconds{1}), page[63] ^ 0x80);
  EXPECT_EQ(e.Read(address + 63, done), page[63]);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(e.contents()[(address + i) % d.size], page[i]) << i;
}

bool Blank(const Eeprom& e) {
  return std::all_of(e.contents().begin(), e.contents().end(),
                     [](std::uint8_t b) { return b == 0xFF; });
}

// A page load of several bytes without the sequence: none of them is
// stored, the first no more than the later ones.
TEST_P(EepromDevices, WriteWithoutTheSequenceStoresNothingButRunsTheTimer) {
  const Device& d = GetParam();
  Eeprom e(d.size);
  SimTime now{0};
  for (std::uint8_t i = 0; i < 4; ++i) e.Write(d.base + 0x100 + i, 0x12 + i, now += kLoaderStep);
  EXPECT_EQ(e.Read(d.base + 0x103, now + microseconds{200}), 0x15 ^ 0x80);
  EXPECT_EQ(e.Read(d.base + 0x100, milliseconds{6}), 0xFF);
  EXPECT_TRUE(Blank(e));
}

INSTANTIATE_TEST_SUITE_P(BothSizes, EepromDevices, ::testing::Values(kDelegate, kCentral));

TEST(Eeprom, UnlockAddressesOfTheWrongDeviceLeaveTheCentralDeviceUnchanged) {
  // $EAAA lands on $6AAA of the 32 KB device, not on its command address $2AAA.
  Eeprom e(kCentral.size);
  SimTime last = UnlockedLoad(e, {32768, 0x8000, 0xEAAA, 0xF555}, 0x8000, {0x11}, SimTime{0});
  EXPECT_EQ(e.Read(0x8000, last + milliseconds{10}), 0xFF);
  EXPECT_TRUE(Blank(e));  // nor any byte of the sequence itself
}

TEST(Eeprom, SlowSequenceUnlocksNothing) {
  Eeprom e(kDelegate.size);
  e.Write(kDelegate.unlock2, 0xAA, SimTime{0});
  e.Write(kDelegate.unlock1, 0x55, microseconds{200});
  e.Write(kDelegate.unlock2, 0xA0, microseconds{210});
  e.Write(0xE000, 0x00, microseconds{220});
  EXPECT_EQ(e.Read(0xE000, milliseconds{20}), 0xFF);
}

TEST(Eeprom, GapLongerThanTheByteLoadWindowLosesTheLaterBytes) {
  struct Case {
    SimTime step;
    bool second_stored;
  };
  for (Case c : {Case{microseconds{150}, true}, Case{microseconds{151}, false}}) {
    Eeprom e(kDelegate.size);
    SimTime last = UnlockedLoad(e, kDelegate, 0xE200, {0x01, 0x02, 0x03}, SimTime{0}, c.step);
    SimTime later = last + milliseconds{20};
    EXPECT_EQ(e.Read(0xE200, later), 0x01);
    EXPECT_EQ(e.Read(0xE202, later), c.second_stored ? 0x03 : 0xFF) << c.step.count();
    EXPECT_EQ(e.Read(0xE201, later), c.second_stored ? 0x02 : 0xFF) << c.step.count();
  }
}

TEST(Eeprom, ByteOffTheLoadedPageIsLost) {
  Eeprom e(kDelegate.size);
  SimTime last = UnlockedLoad(e, kDelegate, 0xE23F, {0xA1, 0xA2}, SimTime{0});
  EXPECT_EQ(e.Read(0xE23F, last + milliseconds{10}), 0xA1);
  EXPECT_EQ(e.Read(0xE240, last + milliseconds{10}), 0xFF);
}

TEST(Eeprom, WritesDuringTheCycleAreIgnoredAndCycleTimeIsConfigurable) {
  Eeprom e(kDelegate.size, milliseconds{1});
  SimTime last = UnlockedLoad(e, kDelegate, 0xE000, {0x5A}, SimTime{0});
  SimTime during = last + microseconds{500};
  UnlockedLoad(e, kDelegate, 0xE001, {0x6B}, during);
  EXPECT_EQ(e.Read(0xE000, last + microseconds{1149}), 0x5A ^ 0x80);
  EXPECT_EQ(e.Read(0xE000, last + microseconds{1150}), 0x5A);
  EXPECT_EQ(e.Read(0xE001, milliseconds{10}), 0xFF);
}

TEST(Eeprom, StuckCellKeepsPollingUntilTheSupplyIsLost) {
  Eeprom e(kDelegate.size);
  e.SetStuckCell(0xE010);
  SimTime last =
      UnlockedLoad(e, kDelegate, 0xE000, std::vector<std::uint8_t>(32, 0x00), SimTime{0});
  EXPECT_EQ(e.Read(0xE01F, last + std::chrono::seconds{10}), 0x80);
  EXPECT_TRUE(e.Busy(last + std::chrono::seconds{10}));
  e.PowerLoss();
  EXPECT_EQ(e.Read(0xE01F, last + std::chrono::seconds{11}), 0xFF);

  // A page without the cell completes normally.
  last = UnlockedLoad(e, kDelegate, 0xE040, {0x00}, std::chrono::seconds{12});
  EXPECT_EQ(e.Read(0xE040, last + milliseconds{6}), 0x00);
}

TEST(Eeprom, WeakCellKeepsItsMaskedBitsWhilePollingTheLastByteSeesNothing) {
  struct Case {
    std::uint8_t old_value, written, mask, stored;
  };
  for (const Case& c : {Case{0xFF, 0x00, 0x01, 0x01}, Case{0x00, 0xFF, 0x01, 0xFE},
                        Case{0xA5, 0x5A, 0xF0, 0xAA}, Case{0x3C, 0x3C, 0xFF, 0x3C}}) {
    Eeprom e(kDelegate.size);
    e.SetContents(0x20, {c.old_value});
    e.SetWeakCell(0xE020, c.mask);
    std::vector<std::uint8_t> page(64, c.written);
    page[63] = 0x42;
    SimTime last = UnlockedLoad(e, kDelegate, 0xE000, page, SimTime{0});
    // The cycle ends in time: the poll of the page's last byte is satisfied.
    EXPECT_EQ(e.Read(0xE03F, last + milliseconds{6}), 0x42);
    EXPECT_EQ(e.contents()[0x20], c.stored);
    EXPECT_EQ(e.contents()[0x1F], c.written);
    EXPECT_EQ(e.contents()[0x21], c.written);
  }
}

TEST(Eeprom, ContentsSurviveSaveAndLoadAndAWrongSizeIsRefused) {
  auto path = std::filesystem::temp_directory_path() / "orv_eeprom_test.bin";
  Eeprom a(kDelegate.size);
  a.SetContents(0x1FD4, {0x02, 0x10});
  ASSERT_TRUE(a.SaveFile(path.string()));
  Eeprom b(kDelegate.size);
  ASSERT_TRUE(b.LoadFile(path.string()));
  EXPECT_EQ(b.contents(), a.contents());
  Eeprom c(kCentral.size);
  EXPECT_FALSE(c.LoadFile(path.string()));
  EXPECT_EQ(c.contents()[0x1FD4], 0xFF);
  std::filesystem::remove(path);
  EXPECT_FALSE(b.LoadFile(path.string()));
}

}  // namespace
}  // namespace orv::sim
