// Both boot-loaders in the emulated chip, from the bootstrap download on:
// the echo, the start-up, every command with its replies, the programming
// of external memory as the bus sees it, and reception errors.
#include <gtest/gtest.h>

#include <numeric>

#include "core/firmware_file.h"
#include "tests/bootloader/loader_unit.h"

namespace orv::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kDelegateUa1 = 0xEAAA;
constexpr std::uint16_t kDelegateUa2 = 0xF555;

const LoaderVariant kSmallA0{Processor::kA0, 256, "small_on_A0"};
const LoaderVariant kSmallA1{Processor::kA1, 256, "small_on_A1"};
const LoaderVariant kLargeE0{Processor::kE0, 512, "large_on_E0"};
const LoaderVariant kLargeE1{Processor::kE1, 512, "large_on_E1"};

Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + 37 * i);
  return b;
}

// The data writes of a block, with the unlock writes taken out.
std::vector<BusCycle> DataWrites(const std::vector<BusCycle>& writes) {
  std::vector<BusCycle> out;
  for (const BusCycle& w : writes) {
    if (w.address != kDelegateUa1 && w.address != kDelegateUa2) out.push_back(w);
  }
  return out;
}

class BootLoaderRun : public ::testing::TestWithParam<LoaderVariant> {};

TEST_P(BootLoaderRun, DownloadsWithTheEchoAndStartsItsCommandLoop) {
  LoaderUnit u(GetParam());
  const std::vector<LineByte> echo = u.download();
  const auto sent = BootLoaderEchoBytes(u.image, u.variant.loaderSize);
  ASSERT_EQ(echo.size(), sent.size());
  for (std::size_t i = 0; i < echo.size(); ++i) {
    ASSERT_EQ(echo[i].value, sent[i]) << i;
    ASSERT_FALSE(echo[i].noise || echo[i].framing) << i;
  }
  ASSERT_TRUE(u.chip.bootstrap().started_at().has_value());
  EXPECT_EQ(u.chip.cpu().state(), hc11::CpuState::running);
  EXPECT_FALSE(u.chip.cpu().fault().has_value());
  EXPECT_EQ(u.chip.mode(), hc11::BootMode::special_test);
  ASSERT_EQ(u.latch.writes, (std::vector<BusCycle>{{kLatch, 0x08, {}}}));
  EXPECT_TRUE(u.eeprom.writes.empty());

  // Commands are taken at 1200 baud already.
  EXPECT_EQ(u.exchange({0x01, 0x02, 0x00, 0x01, 0x03, 0x00}),
            Bytes{*BootLoaderContactByte(u.image)})
      << "the contact byte: RAM 0x0000 kept its first image byte";
  EXPECT_EQ(u.garbled, 0);
}

TEST_P(BootLoaderRun, AnyCommandFrom04OnSwitchesTheLineTo9615Baud) {
  for (std::uint8_t command : {0x04, 0x80, 0xFF}) {
    SCOPED_TRACE(command);
    LoaderUnit u(GetParam());
    ASSERT_EQ(u.download().size(), BootLoaderEchoBytes(u.image, u.variant.loaderSize).size());
    EXPECT_TRUE(u.exchange({0x01, command}, std::chrono::milliseconds(200)).empty());
    EXPECT_EQ(u.chip.read(0x102B), 0x30);
    EXPECT_EQ(u.chip.read(0x102C), 0x00);
    EXPECT_EQ(u.chip.read(0x102D), 0x0C);
    EXPECT_NEAR(u.chip.sci().baud(), 9615.4, 0.1);

    u.host.set_baud(9600);
    EXPECT_EQ(u.exchange({0x01, 0x02, 0x00, 0x01, 0x03, 0x00}),
              Bytes{*BootLoaderContactByte(u.image)});
    EXPECT_EQ(u.garbled, 0);
  }
}

TEST_P(BootLoaderRun, SetPageAndReadByteLeaveThePointerWhereItWas) {
  LoaderUnit u(GetParam());
  u.start_at_9600();
  for (unsigned a = 0; a < 0x8000; ++a)
    u.eeprom.at(0x8000 + a) = static_cast<std::uint8_t>(a ^ (a >> 8));
  u.eeprom.at(0xFFD4) = 0x02;
  u.eeprom.at(0xFFD5) = 0x0A;

  EXPECT_EQ(u.exchange({0x01, 0x02, 0xE1, 0x01, 0x03, 0x00}), Bytes{u.eeprom.at(0xE100)});
  EXPECT_EQ(u.exchange({0x01, 0x03, 0xFF}), Bytes{u.eeprom.at(0xE1FF)});
  EXPECT_EQ(u.exchange({0x01, 0x03, 0x05}), Bytes{u.eeprom.at(0xE105)});
  // The host's version read: two commands in one write, a third after it.
  u.exchange({0x01, 0x02, 0xFF, 0x01, 0x03, 0xD4});
  u.exchange({0x01, 0x03, 0xD5});
  EXPECT_EQ(u.transcript,
            (Bytes{u.eeprom.at(0xE100), u.eeprom.at(0xE1FF), u.eeprom.at(0xE105), 0x02, 0x0A}));
  EXPECT_TRUE(u.eeprom.writes.empty());
  EXPECT_EQ(u.garbled, 0);
}

// What sits at 0x6000 decides the memory test.
struct MemoryCase {
  const char* what;
  int keep_mask;  // -1: nothing there; else the bits the memory keeps
  std::uint8_t reply;
};

class StuckBitsMemory final : public hc11::ExternalDevice {
 public:
  explicit StuckBitsMemory(std::uint8_t keep) : keep_(keep) {}
  std::uint8_t value = 0;
  std::uint8_t read(std::uint16_t, SimTime) override { return value; }
  void write(std::uint16_t, std::uint8_t v, SimTime) override { value = v & keep_; }

 private:
  std::uint8_t keep_;
};

TEST_P(BootLoaderRun, MemoryTestAnswersWhetherBoth0xAAAnd0x55ReadBack) {
  const MemoryCase cases[] = {
      {"nothing at 0x6000", -1, 0x00},
      {"RAM at 0x6000", 0xFF, 0x01},
      {"bit 0 stuck low: 0xAA reads back, 0x55 does not", 0xFE, 0x00},
      {"bit 7 stuck low: 0xAA fails at once", 0x7F, 0x00},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.what);
    LoaderUnit u(GetParam());
    StuckBitsMemory memory(static_cast<std::uint8_t>(c.keep_mask));
    if (c.keep_mask >= 0) u.chip.external_bus().attach(0x6000, 0x7FFF, memory);
    u.start_at_9600();
    u.unlock_block(kDelegateUa1, kDelegateUa2);
    u.transcript.clear();
    EXPECT_EQ(u.exchange({0x01, 0x02, 0x60, 0x01, 0x01, 0x00}), Bytes{c.reply});
    if (c.reply == 0x01) {
      EXPECT_EQ(memory.value, 0x55) << "the test is destructive";
    }
    EXPECT_EQ(u.garbled, 0);
  }
}

TEST_P(BootLoaderRun, FirstBlockTakesTheUnlockAddressesAndProgramsNothing) {
  LoaderUnit u(GetParam());
  u.start_at_9600();
  // MemoryPointer still holds the image's fill, 0xFFFF, inside the EEPROM.
  // A zero high byte leaves the addresses unset: the next block is taken
  // as unlock addresses again.
  EXPECT_EQ(u.unlock_block(0x00AA, 0xF555), Bytes{0x06});
  u.exchange({0x01, 0x02, 0xE1});
  EXPECT_EQ(u.unlock_block(kDelegateUa1, kDelegateUa2), Bytes{0x06});
  EXPECT_TRUE(u.eeprom.writes.empty());

  const Bytes data = Pattern(u.block_size(), 0x11);
  EXPECT_EQ(u.write_block(data), Bytes{0x06});
  const std::vector<BusCycle> written = DataWrites(u.eeprom.writes);
  ASSERT_EQ(written.size(), data.size());
  EXPECT_EQ(written.front().address, 0xE100) << "the pointer set between the unlock blocks holds";
  EXPECT_EQ(u.garbled, 0);
}

TEST_P(BootLoaderRun, KeepsTheUnlockAddressesWhereTheHostReadsThemBack) {
  LoaderUnit u(GetParam());
  u.start_at_9600();
  u.unlock_block(kDelegateUa1, kDelegateUa2);
  const std::uint8_t at = BootLoaderUnlockAddressesAt(u.variant.loaderSize);
  Bytes readBack{0x01, 0x02, 0x00};
  for (std::uint8_t i = 0; i < 4; ++i)
    readBack.insert(readBack.end(), {0x01, 0x03, static_cast<std::uint8_t>(at + i)});
  EXPECT_EQ(u.exchange(readBack), (Bytes{0xEA, 0xAA, 0xF5, 0x55}));
  EXPECT_EQ(u.garbled, 0);
}

TEST_P(BootLoaderRun, ConsecutiveBlocksFillMemoryWithoutAFurtherSetPage) {
  LoaderUnit u(GetParam());
  u.start_at_9600();
  u.unlock_block(kDelegateUa1, kDelegateUa2);
  u.exchange({0x01, 0x02, 0xE1});
  Bytes all;
  for (std::uint8_t seed : {0x10, 0x20, 0x30}) {
    const Bytes data = Pattern(u.block_size(), seed);
    EXPECT_EQ(u.write_block(data), Bytes{0x06});
    all.insert(all.end(), data.begin(), data.end());
  }
  const std::vector<BusCycle> written = DataWrites(u.eeprom.writes);
  ASSERT_EQ(written.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(written[i], (BusCycle{static_cast<std::uint16_t>(0xE100 + i), all[i], {}})) << i;
  }
  // Reading at offset 0 now reads right behind the last byte programmed.
  u.eeprom.at(static_cast<std::uint16_t>(0xE100 + all.size())) = 0xC3;
  EXPECT_EQ(u.exchange({0x01, 0x03, 0x00}), Bytes{0xC3});
  EXPECT_EQ(u.transcript, (Bytes{0x06, 0x06, 0x06, 0x06, 0xC3}));
  EXPECT_EQ(u.garbled, 0);
}

TEST_P(BootLoaderRun, ADamagedByteInsideABlockIsNotCounted) {
  LoaderUnit u(GetParam());
  u.start_at_9600();
  u.unlock_block(kDelegateUa1, kDelegateUa2);
  u.exchange({0x01, 0x02, 0xE2});
  const Bytes data = Pattern(u.block_size(), 0x40);
  const std::size_t half = data.size() / 2;

  Bytes first{0x01, 0x00};
  first.insert(first.end(), data.begin(), data.begin() + half);
  u.exchange(first, SimTime{0});
  // 0x00 at half the rate: the stop bit reads low, a framing error.
  u.host.set_baud(4800);
  u.exchange({0x00}, SimTime{0});
  u.host.set_baud(9600);
  EXPECT_TRUE(u.exchange(std::span(data).subspan(half, data.size() - half - 1)).empty())
      << "one good byte is still missing";
  EXPECT_TRUE(u.eeprom.writes.empty());
  EXPECT_EQ(u.exchange(std::span(data).last(1)), Bytes{0x06});
  const std::vector<BusCycle> written = DataWrites(u.eeprom.writes);
  ASSERT_EQ(written.size(), data.size());
  for (std::size_t i = 0; i < data.size(); ++i) EXPECT_EQ(written[i].value, data[i]) << i;

  // Garbage outside a command is ignored; the next command still works.
  u.exchange({0x55, 0x03, 0x00});
  u.eeprom.at(0xE200) = 0x3C;
  EXPECT_EQ(u.exchange({0x01, 0x02, 0xE2, 0x01, 0x03, 0x00}), Bytes{0x3C});
  EXPECT_EQ(u.transcript, (Bytes{0x06, 0x06, 0x3C}));
  EXPECT_EQ(u.garbled, 0);
}

// The host's whole exchange with a delegate unit: nothing comes back but
// the replies of read byte, memory test and write block.
TEST_P(BootLoaderRun, AHostSessionGetsExactlyTheRepliesItAsksFor) {
  LoaderUnit u(GetParam());
  u.start_at_9600();
  u.eeprom.at(0xFFD4) = 0x00;
  u.eeprom.at(0xFFD5) = 0xD2;
  u.exchange({0x01, 0x02, 0x00, 0x01, 0x03, 0x00}, std::chrono::milliseconds(100));
  u.unlock_block(kDelegateUa1, kDelegateUa2);
  u.exchange({0x01, 0x02, 0x60, 0x01, 0x01, 0x00}, std::chrono::milliseconds(100));
  u.exchange({0x01, 0x02, 0xFF, 0x01, 0x03, 0xD4}, SimTime{0});
  u.exchange({0x01, 0x03, 0xD5}, std::chrono::milliseconds(100));
  u.exchange({0x01, 0x02, 0xE0});
  const Bytes image = Pattern(0x800, 0x99);
  for (std::size_t at = 0; at < image.size(); at += u.block_size()) {
    u.write_block(std::span(image).subspan(at, u.block_size()));
  }
  Bytes expected{*BootLoaderContactByte(u.image), 0x06, 0x00, 0x00, 0xD2};
  expected.resize(expected.size() + image.size() / u.block_size(), 0x06);
  EXPECT_EQ(u.transcript, expected);
  for (std::size_t i = 0; i < image.size(); ++i) {
    ASSERT_EQ(u.eeprom.at(static_cast<std::uint16_t>(0xE000 + i)), image[i]) << i;
  }
  EXPECT_EQ(u.garbled, 0);
}

INSTANTIATE_TEST_SUITE_P(Variants, BootLoaderRun,
                         ::testing::Values(kSmallA0, kSmallA1, kLargeE0, kLargeE1),
                         [](const auto& info) { return std::string(info.param.name); });

// How each variant drives the EEPROM: the bus cycles of one block.
TEST(SmallBootLoader, UnlocksEveryByteAndPollsItBeforeTheNext) {
  LoaderUnit u(kSmallA1);
  u.start_at_9600();
  u.unlock_block(kDelegateUa1, kDelegateUa2);
  u.exchange({0x01, 0x02, 0xE3});
  const Bytes data = Pattern(16, 0x80);
  ASSERT_EQ(u.write_block(data), Bytes{0x06});

  std::vector<BusCycle> expected;
  for (std::size_t i = 0; i < data.size(); ++i) {
    expected.push_back({kDelegateUa2, 0xAA, {}});
    expected.push_back({kDelegateUa1, 0x55, {}});
    expected.push_back({kDelegateUa2, 0xA0, {}});
    expected.push_back({static_cast<std::uint16_t>(0xE300 + i), data[i], {}});
  }
  ASSERT_EQ(u.eeprom.writes, expected);
  for (std::size_t i = 1; i < data.size(); ++i) {
    const BusCycle& previous = u.eeprom.writes[4 * i - 1];
    const BusCycle& unlock = u.eeprom.writes[4 * i];
    EXPECT_GE(unlock.time, previous.time + kEepromBusy) << "byte " << i - 1 << " was not polled";
  }
  for (const BusCycle& r : u.eeprom.reads) {
    EXPECT_GE(r.address, 0xE300);
    EXPECT_LT(r.address, 0xE310) << "polls read the byte just written";
  }
}

// A download of all 512 bytes ends at once, while the last echo is still
// being sent: the loader lets it leave before it changes the memory map.
TEST(LargeBootLoader, WaitsForTheLastEchoOfAFullDownload) {
  LoaderUnit u(kLargeE0);
  Bytes wire{0xFF};
  wire.insert(wire.end(), u.image.begin() + kImageHeaderSize,
              u.image.begin() + kImageHeaderSize + 512);
  const SimTime sent = u.host.send(wire, u.chip.now());
  u.chip.run_until(sent + 2 * u.char_time());
  const std::vector<LineByte> echo = u.host.take(u.chip.now());
  ASSERT_EQ(echo.size(), 512u);
  ASSERT_EQ(u.latch.writes.size(), 1u);
  EXPECT_GE(u.latch.writes[0].time, echo.back().time);
  EXPECT_LT(u.latch.writes[0].time, echo.back().time + u.char_time() / 10);
  EXPECT_EQ(u.exchange({0x01, 0x02, 0x00, 0x01, 0x03, 0x00}),
            Bytes{*BootLoaderContactByte(u.image)});
}

TEST(LargeBootLoader, WritesThePageBackToBackAt35CyclesAByteAndPollsTheLast) {
  LoaderUnit u(kLargeE1);
  u.start_at_9600();
  u.unlock_block(kDelegateUa1, kDelegateUa2);
  u.exchange({0x01, 0x02, 0xE3});
  const Bytes data = Pattern(64, 0x81);
  for (int block = 0; block < 2; ++block) {
    SCOPED_TRACE(block);
    u.eeprom.writes.clear();
    u.eeprom.reads.clear();
    const std::uint16_t base = static_cast<std::uint16_t>(0xE300 + 64 * block);
    ASSERT_EQ(u.write_block(data), Bytes{0x06});

    std::vector<BusCycle> expected{
        {kDelegateUa2, 0xAA, {}}, {kDelegateUa1, 0x55, {}}, {kDelegateUa2, 0xA0, {}}};
    for (std::size_t i = 0; i < data.size(); ++i) {
      expected.push_back({static_cast<std::uint16_t>(base + i), data[i], {}});
    }
    ASSERT_EQ(u.eeprom.writes, expected);
    for (std::size_t i = 1; i < 4; ++i) {
      EXPECT_LE(u.eeprom.writes[i].time - u.eeprom.writes[i - 1].time, 35 * hc11::kCycleTime)
          << "the unlock sequence and the first byte come within the byte-load window";
    }
    for (std::size_t i = 4; i < expected.size(); ++i) {
      EXPECT_EQ(u.eeprom.writes[i].time - u.eeprom.writes[i - 1].time, 35 * hc11::kCycleTime)
          << "data byte " << i - 3;
    }
    ASSERT_FALSE(u.eeprom.reads.empty());
    for (const BusCycle& r : u.eeprom.reads) EXPECT_EQ(r.address, base + 63);
    EXPECT_GE(u.eeprom.reads.back().time, u.eeprom.busy_until()) << "polled until done";
    EXPECT_EQ(u.eeprom.reads.back().value, data.back());
  }
}

}  // namespace
}  // namespace orv::sim
