#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/firmware_file.h"
#include "loader/boot_loader.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where each program's code must end (one past its last byte) and where its
// data areas lie, from the RAM layouts the sources declare.
struct Variant {
  const char* path;
  std::string_view name;
  unsigned loaderSize;
  std::size_t fileSize;
  std::uint8_t firstCodeByte;  // the contact byte
  std::uint32_t codeStart;
  std::uint32_t codeEnd;
  std::uint32_t dataFirst;  // the data areas must still hold the fill
  std::uint32_t dataEnd;
};

const Variant kSmall{
    ORV_SMALL_LOADER_IMAGE, kSmallLoaderName, 256, 282, 0x8E, 0x0000, 0x00E3, 0x00E3, 0x00FE};
const Variant kLarge{
    ORV_LARGE_LOADER_IMAGE, kLargeLoaderName, 512, 538, 0x7E, 0x00CB, 0x01E4, 0x0003, 0x00CB};

void PrintTo(const Variant& v, std::ostream* os) {
  *os << v.name;
}

class BootLoaderImage : public ::testing::TestWithParam<Variant> {};

TEST_P(BootLoaderImage, HeaderAndCheckWord) {
  const Variant& v = GetParam();
  const auto file = ReadWhole(v.path);
  ASSERT_EQ(file.size(), v.fileSize);
  const ImageHeader header = ImageHeader::Parse(
      std::span<const std::uint8_t, kImageHeaderSize>(file.data(), kImageHeaderSize));
  EXPECT_EQ(header.loadAddress, 0u);
  EXPECT_EQ(header.imageLength, v.loaderSize);
  EXPECT_EQ(header.reservedText, ImageHeader::Text("00000000"));
  EXPECT_EQ(header.typeCode, ImageHeader::Text("60009999"));
  EXPECT_EQ(file[kImageHeaderSize], v.firstCodeByte);

  // S + CheckWord + 1 = 0 (mod 65536), S over the big-endian words before it.
  unsigned sum = 0;
  for (std::size_t i = kImageHeaderSize; i + 2 < v.fileSize; i += 2)
    sum += file[i] << 8 | file[i + 1];
  const unsigned stored = file[v.fileSize - 2] << 8 | file[v.fileSize - 1];
  EXPECT_EQ((sum + stored + 1) & 0xFFFF, 0u);

  // The firmware reader refuses a RAM program.
  const fs::path copy =
      fs::temp_directory_path() / ("orv-loader-img-" + std::to_string(::getpid()));
  std::ofstream(copy, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  const auto read = ReadFirmwareFile(copy);
  fs::remove(copy);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.fault(), FirmwareFileFault::LoadAddressOutOfRange);
  EXPECT_EQ(BootLoaderContactByte(file), v.firstCodeByte);
}

TEST_P(BootLoaderImage, EmbeddedUnderItsNameInAnyCase) {
  const Variant& v = GetParam();
  const auto file = ReadWhole(v.path);
  std::string upper(v.name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& name : {std::string(v.name), upper}) {
    const auto found = FindBootLoaderResource(name);
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_TRUE(std::ranges::equal(*found, file)) << name;
  }
  EXPECT_EQ(BootLoaderResourceName(v.loaderSize), v.name);
}

TEST_P(BootLoaderImage, WireBytes) {
  const Variant& v = GetParam();
  const auto file = ReadWhole(v.path);
  const auto wire = BootLoaderWireBytes(file, v.loaderSize);
  const std::size_t sent = v.loaderSize == 256 ? 256 : 510;
  ASSERT_EQ(wire.size(), sent + 1);
  EXPECT_EQ(wire[0], 0xFF);
  EXPECT_TRUE(std::equal(wire.begin() + 1, wire.end(), file.begin() + kImageHeaderSize));
  const auto echo = BootLoaderEchoBytes(file, v.loaderSize);
  ASSERT_EQ(echo.size(), sent);
  EXPECT_TRUE(std::equal(echo.begin(), echo.end(), wire.begin() + 1));
  if (v.loaderSize == 256) {
    EXPECT_EQ(wire.back(), file.back());  // the small image's check word goes out
  } else {
    EXPECT_EQ(file.size() - (kImageHeaderSize + sent), 2u);  // the large one's stays home
  }
}

// Runs the assembler's own disassembler over the RAM picture and walks it
// from the code start; the first instruction made of fill ends the code.
TEST_P(BootLoaderImage, CodeEndsBeforeTheDataAreas) {
  if (std::string_view(ORV_M68HC11_OBJDUMP).empty())
    GTEST_SKIP() << "no MC68HC11 disassembler in this build (cross-built)";
  const Variant& v = GetParam();
  const auto file = ReadWhole(v.path);
  const std::vector<std::uint8_t> ram(file.begin() + kImageHeaderSize, file.end() - 2);
  const fs::path ramPath =
      fs::temp_directory_path() / ("orv-loader-ram-" + std::to_string(::getpid()));
  std::ofstream(ramPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(ram.data()), static_cast<std::streamsize>(ram.size()));

  char start[16];
  std::snprintf(start, sizeof start, "0x%X", v.codeStart);
  const std::string command = std::string(ORV_M68HC11_OBJDUMP) +
                              " -D -b binary -m m68hc11 --start-address=" + start + " " +
                              ramPath.string();
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    listing.append(buffer, n);
  ASSERT_EQ(::pclose(pipe), 0) << listing;
  fs::remove(ramPath);

  std::uint32_t expectedAt = v.codeStart;
  std::uint32_t codeEnd = 0;
  int instructions = 0;
  std::istringstream in(listing);
  for (std::string text; std::getline(in, text);) {
    // "  addr:\tbytes \tmnemonic operands"
    const auto colon = text.find(":\t");
    const auto tab = text.find('\t', colon + 2);
    if (colon == std::string::npos || tab == std::string::npos) continue;
    const std::string address = text.substr(0, colon);
    if (address.find_first_not_of(" 0123456789abcdef") != std::string::npos) continue;
    const std::string bytes = text.substr(colon + 2, tab - colon - 2);
    const std::string mnemonic = text.substr(tab + 1);
    const auto at = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    std::istringstream byteText(bytes);
    std::size_t length = 0;
    for (std::string b; byteText >> b;) ++length;
    ASSERT_EQ(at, expectedAt) << "instructions overlap at " << text;
    if (bytes.rfind("ff ", 0) == 0) {
      codeEnd = at;
      break;
    }
    EXPECT_EQ(mnemonic.find("unknown"), std::string::npos) << text;
    expectedAt = at + static_cast<std::uint32_t>(length);
    ++instructions;
  }
  EXPECT_GT(instructions, 50);
  EXPECT_GT(codeEnd, v.codeStart);
  EXPECT_LE(codeEnd, v.codeEnd);
  for (std::uint32_t a = codeEnd; a < v.codeEnd; ++a) EXPECT_EQ(ram[a], 0xFF) << a;
  for (std::uint32_t a = v.dataFirst; a < v.dataEnd; ++a) ASSERT_EQ(ram[a], 0xFF) << a;
  if (v.codeStart != 0) {
    // The large loader's entry: JMP 0x00CB.
    EXPECT_EQ(ram[0], 0x7E);
    EXPECT_EQ(ram[1], 0x00);
    EXPECT_EQ(ram[2], 0xCB);
  }
}

INSTANTIATE_TEST_SUITE_P(Both, BootLoaderImage, ::testing::Values(kSmall, kLarge),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BootLoaderSelection, ByLoaderSize) {
  EXPECT_EQ(BootLoaderBlockSize(256), 16u);
  EXPECT_EQ(BootLoaderBlockSize(512), 64u);
  EXPECT_EQ(BootLoaderSendCount(256), 256u);
  EXPECT_EQ(BootLoaderSendCount(512), 510u);
  // An out-of-range processor setting sends the large image.
  EXPECT_EQ(BootLoaderResourceName(300), kLargeLoaderName);
  EXPECT_FALSE(FindBootLoaderResource("medium_loader").has_value());
  const std::vector<std::uint8_t> truncated(100, 0);
  EXPECT_TRUE(BootLoaderWireBytes(truncated, 256).empty());
}

}  // namespace
}  // namespace orv
