#include "core/firmware_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <fstream>
#include <string>
#include <vector>

namespace orv {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("orv-firmware-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path File(const std::vector<std::uint8_t>& bytes, const std::string& name = "f.BIN") const {
    const fs::path p = path_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// A file built like a valid one, then spoilt in exactly one way.
struct FileCase {
  std::uint32_t loadAddress = 0;
  std::string typeCode = std::string(kDelegateTypeCode) + '\0';  // the nine bytes at offset 17
  std::int64_t imageLengthDelta = 0;  // header field against the right value
  int checkWordDelta = 0;
  int extraBytes = 0;  // negative: cut off the end
  bool wordsSumToFFFF = false;
  std::optional<FirmwareFileFault> expected = std::nullopt;  // nullopt: valid
  const char* name = "";
};

std::vector<std::uint8_t> MakeFile(const FileCase& c) {
  const std::uint32_t memorySize = 0x10000 - c.loadAddress;
  std::vector<std::uint8_t> memory(memorySize);
  for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(i * 31 + 7);
  if (c.wordsSumToFFFF) {
    std::fill(memory.begin(), memory.end(), 0);
    memory[0] = 0xFF;
    memory[1] = 0xFF;
  }
  std::vector<std::uint8_t> file = BuildImageFile(c.loadAddress, "00000000", "", memory);
  std::copy(c.typeCode.begin(), c.typeCode.end(), file.begin() + 17);
  const std::uint32_t imageLength = static_cast<std::uint32_t>(memorySize + 2 + c.imageLengthDelta);
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<std::uint8_t>(imageLength >> (8 * i));
  const std::size_t checkAt = kImageHeaderSize + memorySize;
  const std::uint16_t check =
      static_cast<std::uint16_t>((file[checkAt] << 8 | file[checkAt + 1]) + c.checkWordDelta);
  file[checkAt] = static_cast<std::uint8_t>(check >> 8);
  file[checkAt + 1] = static_cast<std::uint8_t>(check);
  if (c.extraBytes > 0) file.insert(file.end(), static_cast<std::size_t>(c.extraBytes), 0x00);
  if (c.extraBytes < 0) file.resize(file.size() - static_cast<std::size_t>(-c.extraBytes));
  return file;
}

const std::string kCentral = std::string(kCentralTypeCode) + '\0';

class ReadFirmwareFileCases : public ::testing::TestWithParam<FileCase> {};

TEST_P(ReadFirmwareFileCases, AppliesTheRules) {
  const FileCase& c = GetParam();
  TempDir dir;
  const std::vector<std::uint8_t> file = MakeFile(c);
  // From disk and from memory alike.
  for (const FirmwareFileResult& result :
       {ReadFirmwareFile(dir.File(file)), ParseFirmwareFile(file)}) {
    if (c.expected) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.fault(), *c.expected) << DescribeFault(result.fault());
    } else {
      ASSERT_TRUE(result.ok()) << DescribeFault(result.fault());
      EXPECT_EQ(result.image().LoadAddress(), c.loadAddress);
      EXPECT_EQ(result.image().MemorySize(), 0x10000 - c.loadAddress);
      EXPECT_EQ(result.image().bytes.size(), 0x10000 - c.loadAddress + 2);
    }
  }
}

using F = FirmwareFileFault;
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ReadFirmwareFileCases,
    ::testing::Values(FileCase{.loadAddress = 0x8000, .typeCode = kCentral, .name = "Central32K"},
                      FileCase{.loadAddress = 0xE300, .name = "SmallModel7426"},
                      FileCase{.loadAddress = 0xE180, .name = "LargeModel7810"},
                      FileCase{.loadAddress = 0xE2FE,
                               .expected = F::LengthRule,
                               .name = "Length7428BreaksTheRule"},
                      FileCase{.loadAddress = 0xE302, .name = "Length7424IsAMultipleOf64"},
                      FileCase{.loadAddress = 0xDFFE, .name = "LengthAbove8192NotLimited"},
                      FileCase{.loadAddress = 0xE180,
                               .extraBytes = 1,
                               .expected = F::FileSizeMismatch,
                               .name = "OneByteTooLong"},
                      FileCase{.loadAddress = 0xE180,
                               .extraBytes = -1,
                               .expected = F::FileSizeMismatch,
                               .name = "OneByteShort"},
                      FileCase{.loadAddress = 0xFFC0,
                               .extraBytes = -(64 + 2 + 1),
                               .expected = F::HeaderTooShort,
                               .name = "ShorterThanHeader"},
                      FileCase{.loadAddress = 0x7FFF,
                               .expected = F::LoadAddressOutOfRange,
                               .name = "LoadAddress7FFF"},
                      FileCase{.loadAddress = 0x10000,
                               .expected = F::LoadAddressOutOfRange,
                               .name = "LoadAddress10000"},
                      FileCase{.loadAddress = 0xE180,
                               .imageLengthDelta = -2,
                               .extraBytes = -2,
                               .expected = F::ImageLengthMismatch,
                               .name = "ImageLengthShort"},
                      FileCase{.loadAddress = 0xE180,
                               .typeCode = std::string(kBootLoaderTypeCode) + '\0',
                               .expected = F::UnknownTypeCode,
                               .name = "BootLoaderTypeCode"},
                      FileCase{.loadAddress = 0xE180,
                               .typeCode = std::string(kDelegateTypeCode) + 'X',
                               .expected = F::UnknownTypeCode,
                               .name = "TypeCodeWithoutZeroByte"},
                      FileCase{.loadAddress = 0xE180,
                               .checkWordDelta = 1,
                               .expected = F::CheckWordMismatch,
                               .name = "CheckWordOffByOne"},
                      FileCase{.loadAddress = 0xE180,
                               .wordsSumToFFFF = true,
                               .name = "WordsSumToFFFFWithCheckWordZero"},
                      // Several rules broken: the first in order is reported.
                      FileCase{.loadAddress = 0xE180,
                               .typeCode = std::string(kBootLoaderTypeCode) + '\0',
                               .checkWordDelta = 1,
                               .expected = F::CheckWordMismatch,
                               .name = "CheckWordBeforeTypeCode"},
                      FileCase{.loadAddress = 0xE2FE,
                               .checkWordDelta = 1,
                               .expected = F::LengthRule,
                               .name = "LengthRuleBeforeCheckWord"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadFirmwareFile, CheckWordZeroCaseReallyHasZero) {
  const auto file = MakeFile(FileCase{.loadAddress = 0xE180, .wordsSumToFFFF = true, .name = ""});
  EXPECT_EQ(file[file.size() - 2], 0x00);
  EXPECT_EQ(file[file.size() - 1], 0x00);
}

TEST(ReadFirmwareFile, ByteOutsideTheSumWithOddLoadAddress) {
  TempDir dir;
  auto file = MakeFile(FileCase{.loadAddress = 0x8001, .typeCode = kCentral, .name = ""});
  const std::size_t lastContent = file.size() - 3;
  ASSERT_TRUE(ReadFirmwareFile(dir.File(file, "a.BIN")).ok());
  file[lastContent] ^= 0x5A;
  EXPECT_TRUE(ReadFirmwareFile(dir.File(file, "b.BIN")).ok());
  file[lastContent - 1] ^= 0x5A;  // inside the sum
  const auto spoilt = ReadFirmwareFile(dir.File(file, "c.BIN"));
  ASSERT_FALSE(spoilt.ok());
  EXPECT_EQ(spoilt.fault(), F::CheckWordMismatch);
}

TEST(ReadFirmwareFile, KindAndVersion) {
  TempDir dir;
  auto file = MakeFile(FileCase{.loadAddress = 0xE180, .name = ""});
  const std::size_t version = kImageHeaderSize + (0xFFD4 - 0xE180);
  file[version] = 0x00;
  file[version + 1] = 0xD2;  // 210
  // Keep the check word right after changing the content.
  const std::span<const std::uint8_t> memory(file.data() + kImageHeaderSize, 0x10000 - 0xE180);
  const std::uint16_t check = ComputeCheckWord(memory);
  file[file.size() - 2] = static_cast<std::uint8_t>(check >> 8);
  file[file.size() - 1] = static_cast<std::uint8_t>(check);
  const auto result = ReadFirmwareFile(dir.File(file));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.image().kind, FirmwareKind::Delegate);
  EXPECT_EQ(result.image().FirmwareVersion(), 210);
}

TEST(ReadFirmwareFile, MissingAndUnreadableFiles) {
  TempDir dir;
  EXPECT_EQ(ReadFirmwareFile(dir.path() / "absent.BIN").fault(), F::CannotOpen);
  EXPECT_EQ(ReadFirmwareFile(dir.path()).fault(), F::CannotOpen);
#ifndef _WIN32             // Windows has no mode bits that stop a read
  if (::geteuid() != 0) {  // root reads whatever the mode says
    const fs::path locked =
        dir.File(MakeFile(FileCase{.loadAddress = 0xE180, .name = ""}), "locked.BIN");
    fs::permissions(locked, fs::perms::none);
    EXPECT_EQ(ReadFirmwareFile(locked).fault(), F::CannotOpen);
  }
#endif
}

TEST(FirmwareSelection, InvalidFileAfterValidOneChangesNothing) {
  TempDir dir;
  FirmwareSelection selection;
  selection.SetSourceFilePath(dir.path() / "saved.BIN");
  EXPECT_EQ(selection.Select(dir.path() / "saved.BIN"), F::CannotOpen);
  EXPECT_FALSE(selection.SourceFileValid());
  EXPECT_EQ(selection.Kind(), FirmwareKind::None);
  EXPECT_EQ(selection.SourceFilePath(), dir.path() / "saved.BIN");

  const fs::path good = dir.File(
      MakeFile(FileCase{.loadAddress = 0x8000, .typeCode = kCentral, .name = ""}), "good.BIN");
  ASSERT_EQ(selection.Select(good), std::nullopt);
  const std::vector<std::uint8_t> held = selection.Image()->bytes;

  const fs::path bad = dir.File(
      MakeFile(FileCase{.loadAddress = 0xE180, .checkWordDelta = 1, .name = ""}), "bad.BIN");
  EXPECT_EQ(selection.Select(bad), F::CheckWordMismatch);
  EXPECT_TRUE(selection.SourceFileValid());
  EXPECT_EQ(selection.SourceFilePath(), good);
  EXPECT_EQ(selection.Kind(), FirmwareKind::Central);
  EXPECT_EQ(selection.Image()->LoadAddress(), 0x8000u);
  EXPECT_EQ(selection.Image()->bytes, held);
}

TEST(FitsBootstrapBlocks, OnlyWholeBlocks) {
  struct Row {
    std::uint32_t loadAddress = 0;
    unsigned blockSize;
    bool fits;
  };
  const Row rows[] = {
      {0xE180, 16, true},  {0xE180, 64, true},  {0xE300, 64, true},  {0x8000, 64, true},
      {0xE402, 16, false}, {0xE402, 64, false}, {0x8001, 16, false}, {0xE190, 64, false},
  };
  for (const Row& row : rows) {
    FirmwareImage image;
    image.header.loadAddress = row.loadAddress;
    image.header.imageLength = 0x10000 - row.loadAddress + 2;
    EXPECT_EQ(FitsBootstrapBlocks(image, row.blockSize), row.fits)
        << std::hex << row.loadAddress << " / " << std::dec << row.blockSize;
  }
}

}  // namespace
}  // namespace orv
