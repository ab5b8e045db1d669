#include "core/firmware_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>

namespace orv {
namespace {

namespace fs = std::filesystem;

FirmwareFileResult ReadBack(const std::vector<std::uint8_t>& bytes) {
  const fs::path p = fs::temp_directory_path() / ("orv-builder-" + std::to_string(::getpid()));
  EXPECT_TRUE(WriteImageFile(p, bytes).ok());
  FirmwareFileResult result = ReadFirmwareFile(p);
  fs::remove(p);
  return result;
}

std::uint8_t At(const FirmwareImage& image, std::uint32_t address) {
  return image.bytes[address - image.LoadAddress()];
}

TEST(MakeFirmwareFile, WritesFilesTheReaderAccepts) {
  struct Row {
    FirmwareKind kind;
    std::uint32_t loadAddress;
    std::optional<std::uint8_t> fill;
  };
  for (const Row& row :
       {Row{FirmwareKind::Delegate, 0xE180, {}}, Row{FirmwareKind::Delegate, 0xE300, 0x00},
        Row{FirmwareKind::Central, 0x8000, {}}, Row{FirmwareKind::Central, 0xC000, 0x3C},
        Row{FirmwareKind::Central, 0x9001, 0x00}}) {
    FirmwareRecipe recipe{row.kind, 210, row.loadAddress, std::nullopt, row.fill};
    const auto file = MakeFirmwareFile(recipe);
    ASSERT_TRUE(file.ok()) << file.error().message;
    const auto result = ReadBack(*file);
    ASSERT_TRUE(result.ok()) << DescribeFault(result.fault());
    const FirmwareImage& image = result.image();
    EXPECT_EQ(image.kind, row.kind);
    EXPECT_EQ(image.LoadAddress(), row.loadAddress);
    EXPECT_EQ(image.FirmwareVersion(), 210);
    EXPECT_EQ(At(image, 0xFFD4), 0x00);
    EXPECT_EQ(At(image, 0xFFD5), 210);
    if (row.fill) {
      EXPECT_EQ(At(image, row.loadAddress), *row.fill);
    }
    // The units check their firmware by the image's own sum, so the stored
    // CheckWord is zero whatever the content.
    const std::size_t checkAt = image.MemorySize();
    EXPECT_EQ(image.bytes[checkAt] << 8 | image.bytes[checkAt + 1], 0x0000)
        << std::hex << row.loadAddress;
    EXPECT_EQ(ComputeCheckWord(image.Content()), 0x0000);
  }
}

TEST(MakeFirmwareFile, CentralImageLeavesOnChipEepromErased) {
  const auto file = MakeFirmwareFile({FirmwareKind::Central, 210, 0x8000, std::nullopt, 0x12});
  ASSERT_TRUE(file.ok());
  const auto result = ReadBack(*file);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(At(result.image(), 0xB5FF), 0x12);
  for (std::uint32_t a = 0xB600; a <= 0xB7FF; ++a) ASSERT_EQ(At(result.image(), a), 0xFF) << a;
  EXPECT_EQ(At(result.image(), 0xB800), 0x12);

  const auto delegate = MakeFirmwareFile({FirmwareKind::Delegate, 210, 0x8000, std::nullopt, 0x12});
  ASSERT_TRUE(delegate.ok());
  EXPECT_EQ(At(ReadBack(*delegate).image(), 0xB700), 0x12);
}

TEST(MakeFirmwareFile, TestPatternIsNotOneByte) {
  const auto file =
      MakeFirmwareFile({FirmwareKind::Delegate, 210, 0xE180, std::nullopt, std::nullopt});
  ASSERT_TRUE(file.ok());
  const auto result = ReadBack(*file);
  ASSERT_TRUE(result.ok());
  const auto content = result.image().Content();
  // Two blocks 256 bytes apart differ, so a misplaced block shows.
  EXPECT_NE(std::vector<std::uint8_t>(content.begin(), content.begin() + 64),
            std::vector<std::uint8_t>(content.begin() + 256, content.begin() + 320));
  EXPECT_GT(std::set<std::uint8_t>(content.begin(), content.end()).size(), 100u);
}

TEST(MakeFirmwareFile, ContentThenErased) {
  const std::vector<std::uint8_t> content = {1, 2, 3};
  const auto file = MakeFirmwareFile({FirmwareKind::Delegate, 105, 0xE180, content, std::nullopt});
  ASSERT_TRUE(file.ok());
  const auto result = ReadBack(*file);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(At(result.image(), 0xE182), 3);
  EXPECT_EQ(At(result.image(), 0xE183), 0xFF);
  EXPECT_EQ(result.image().FirmwareVersion(), 105);
}

TEST(MakeFirmwareFile, RefusesWhatCannotBeValid) {
  const std::vector<std::uint8_t> tooMuch(0x10000 - 0xE180 + 1, 0);
  const FirmwareRecipe recipes[] = {
      {FirmwareKind::Delegate, 210, 0xE2FE, std::nullopt, std::nullopt},  // length rule
      {FirmwareKind::Delegate, 210, 0x7FFF, std::nullopt, std::nullopt},
      {FirmwareKind::Delegate, 210, 0xFFD6, std::nullopt, std::nullopt},  // no room for the version
      {FirmwareKind::Delegate, 210, 0xE180, tooMuch, std::nullopt},
      {FirmwareKind::None, 210, 0xE180, std::nullopt, std::nullopt},
  };
  for (const FirmwareRecipe& recipe : recipes) {
    EXPECT_FALSE(MakeFirmwareFile(recipe).ok()) << std::hex << recipe.loadAddress;
  }
}

}  // namespace
}  // namespace orv
