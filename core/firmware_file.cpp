#include "core/firmware_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <system_error>

#include "core/utf8_path.h"

namespace orv {
namespace {

// Delegate firmware for the two memory models a central unit takes; neither
// length is a multiple of 64.
constexpr std::uint32_t kSmallModelImageLength = kSmallDelegateModel + 2;
constexpr std::uint32_t kLargeModelImageLength = kLargeDelegateModel + 2;
constexpr std::uint32_t kLengthRuleLimit = 0x2000;
constexpr std::uint32_t kLengthRuleMultiple = 64;

std::uint32_t ReadLittle32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void WriteLittle32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool TypeCodeIs(const ImageHeader& header, std::string_view code) {
  return header.typeCode == ImageHeader::Text(code);
}

}  // namespace

ImageHeader ImageHeader::Parse(std::span<const std::uint8_t, kImageHeaderSize> bytes) {
  ImageHeader header;
  header.loadAddress = ReadLittle32(bytes.data());
  header.imageLength = ReadLittle32(bytes.data() + 4);
  std::copy_n(bytes.begin() + 8, kImageTextSize, header.reservedText.begin());
  std::copy_n(bytes.begin() + 17, kImageTextSize, header.typeCode.begin());
  return header;
}

std::array<std::uint8_t, kImageHeaderSize> ImageHeader::Serialize() const {
  std::array<std::uint8_t, kImageHeaderSize> bytes{};
  WriteLittle32(bytes.data(), loadAddress);
  WriteLittle32(bytes.data() + 4, imageLength);
  std::copy(reservedText.begin(), reservedText.end(), bytes.begin() + 8);
  std::copy(typeCode.begin(), typeCode.end(), bytes.begin() + 17);
  return bytes;
}

std::array<std::uint8_t, kImageTextSize> ImageHeader::Text(std::string_view eightChars) {
  std::array<std::uint8_t, kImageTextSize> text{};
  std::copy_n(eightChars.begin(), std::min(eightChars.size(), kImageTextSize - 1), text.begin());
  return text;
}

std::uint16_t FirmwareImage::FirmwareVersion() const {
  const std::uint32_t size = MemorySize();
  if (size < kAddressSpaceEnd - kFirmwareVersionAddress) return 0;
  const std::size_t high = size - (kAddressSpaceEnd - kFirmwareVersionAddress);
  return static_cast<std::uint16_t>(bytes[high] << 8 | bytes[high + 1]);
}

std::string_view DescribeFault(FirmwareFileFault fault) {
  switch (fault) {
    case FirmwareFileFault::CannotOpen:
      return "the file cannot be opened for reading";
    case FirmwareFileFault::HeaderTooShort:
      return "the file is shorter than its 26-byte header";
    case FirmwareFileFault::LoadAddressOutOfRange:
      return "the load address lies outside 0x8000 to 0xFFFF";
    case FirmwareFileFault::ImageLengthMismatch:
      return "the image length does not reach exactly to address 0xFFFF";
    case FirmwareFileFault::FileSizeMismatch:
      return "the file size does not match the header's image length";
    case FirmwareFileFault::LengthRule:
      return "an image length up to 8192 must be 7426, 7810 or a multiple of 64";
    case FirmwareFileFault::ReadFailed:
      return "the image bytes could not be read";
    case FirmwareFileFault::CheckWordMismatch:
      return "the check word does not match the image";
    case FirmwareFileFault::UnknownTypeCode:
      return "the type code is neither delegate (60001530) nor central (60001540) firmware";
  }
  return "unknown fault";
}

namespace {

// The header rules, in their order; fileSize is the whole file's.
std::optional<FirmwareFileFault> CheckHeader(const ImageHeader& header, std::uint64_t fileSize) {
  if (header.loadAddress < kLowestLoadAddress || header.loadAddress >= kAddressSpaceEnd) {
    return FirmwareFileFault::LoadAddressOutOfRange;
  }
  if (header.imageLength != kAddressSpaceEnd - header.loadAddress + 2) {
    return FirmwareFileFault::ImageLengthMismatch;
  }
  if (fileSize - kImageHeaderSize != header.imageLength) return FirmwareFileFault::FileSizeMismatch;
  if (!PassesLengthRule(header.imageLength)) return FirmwareFileFault::LengthRule;
  return std::nullopt;
}

// The rules on the image bytes, once CheckHeader has passed.
FirmwareFileResult CheckImage(FirmwareImage image) {
  const std::size_t memorySize = image.MemorySize();
  const std::uint16_t stored =
      static_cast<std::uint16_t>(image.bytes[memorySize] << 8 | image.bytes[memorySize + 1]);
  if (stored != ComputeCheckWord(image.Content())) return FirmwareFileFault::CheckWordMismatch;

  if (TypeCodeIs(image.header, kDelegateTypeCode)) {
    image.kind = FirmwareKind::Delegate;
  } else if (TypeCodeIs(image.header, kCentralTypeCode)) {
    image.kind = FirmwareKind::Central;
  } else {
    return FirmwareFileFault::UnknownTypeCode;
  }
  return image;
}

}  // namespace

FirmwareFileResult ParseFirmwareFile(std::span<const std::uint8_t> fileBytes) {
  if (fileBytes.size() < kImageHeaderSize) return FirmwareFileFault::HeaderTooShort;
  FirmwareImage image;
  image.header = ImageHeader::Parse(fileBytes.first<kImageHeaderSize>());
  if (auto fault = CheckHeader(image.header, fileBytes.size())) return *fault;
  const auto rest = fileBytes.subspan(kImageHeaderSize);
  image.bytes.assign(rest.begin(), rest.end());
  return CheckImage(std::move(image));
}

FirmwareFileResult ReadFirmwareFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return FirmwareFileFault::CannotOpen;
  std::ifstream file(path, std::ios::binary);
  if (!file) return FirmwareFileFault::CannotOpen;

  std::array<std::uint8_t, kImageHeaderSize> raw{};
  file.read(reinterpret_cast<char*>(raw.data()), raw.size());
  if (file.gcount() != static_cast<std::streamsize>(raw.size())) {
    return FirmwareFileFault::HeaderTooShort;
  }
  FirmwareImage image;
  image.header = ImageHeader::Parse(raw);
  // The size comes from the end position, so a longer file is never read.
  file.seekg(0, std::ios::end);
  const std::streamoff fileSize = file.tellg();
  if (fileSize < 0) return FirmwareFileFault::FileSizeMismatch;
  if (auto fault = CheckHeader(image.header, static_cast<std::uint64_t>(fileSize))) return *fault;

  image.bytes.resize(image.header.imageLength);
  file.seekg(static_cast<std::streamoff>(kImageHeaderSize), std::ios::beg);
  file.read(reinterpret_cast<char*>(image.bytes.data()),
            static_cast<std::streamsize>(image.bytes.size()));
  if (file.gcount() != static_cast<std::streamsize>(image.bytes.size())) {
    return FirmwareFileFault::ReadFailed;
  }
  return CheckImage(std::move(image));
}

FirmwareFileResult ReadFirmwareFile(const std::string& utf8Path) {
  return ReadFirmwareFile(PathFromUtf8(utf8Path));
}

bool PassesLengthRule(std::uint32_t imageLength) {
  return imageLength > kLengthRuleLimit || imageLength == kSmallModelImageLength ||
         imageLength == kLargeModelImageLength || imageLength % kLengthRuleMultiple == 0;
}

std::uint16_t ComputeCheckWord(std::span<const std::uint8_t> memory) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i + 1 < memory.size(); i += 2) {
    sum = static_cast<std::uint16_t>(sum + (memory[i] << 8 | memory[i + 1]));
  }
  return static_cast<std::uint16_t>(~sum);
}

std::vector<std::uint8_t> BuildImageFile(std::uint32_t loadAddress, std::string_view reservedText,
                                         std::string_view typeCode,
                                         std::span<const std::uint8_t> memory) {
  ImageHeader header;
  header.loadAddress = loadAddress;
  header.imageLength = static_cast<std::uint32_t>(memory.size() + 2);
  header.reservedText = ImageHeader::Text(reservedText);
  header.typeCode = ImageHeader::Text(typeCode);

  std::vector<std::uint8_t> file;
  file.reserve(kImageHeaderSize + header.imageLength);
  const auto raw = header.Serialize();
  file.insert(file.end(), raw.begin(), raw.end());
  file.insert(file.end(), memory.begin(), memory.end());
  const std::uint16_t check = ComputeCheckWord(memory);
  file.push_back(static_cast<std::uint8_t>(check >> 8));
  file.push_back(static_cast<std::uint8_t>(check & 0xFF));
  return file;
}

Result<void> WriteImageFile(const std::filesystem::path& path,
                            std::span<const std::uint8_t> fileBytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Error{"cannot create " + PathToUtf8(path)};
  out.write(reinterpret_cast<const char*>(fileBytes.data()),
            static_cast<std::streamsize>(fileBytes.size()));
  out.close();
  if (!out) return Error{"cannot write " + PathToUtf8(path)};
  return {};
}

Result<void> WriteImageFile(const std::string& utf8Path, std::span<const std::uint8_t> fileBytes) {
  return WriteImageFile(PathFromUtf8(utf8Path), fileBytes);
}

std::vector<std::uint8_t> BuildFirmwareFile(FirmwareKind kind, std::uint32_t loadAddress,
                                            std::span<const std::uint8_t> memory) {
  const std::string_view typeCode =
      kind == FirmwareKind::Central ? kCentralTypeCode : kDelegateTypeCode;
  return BuildImageFile(loadAddress, kDefaultReservedText, typeCode, memory);
}

Result<WholeFileWriter> WholeFileWriter::Begin(const std::filesystem::path& name) {
  // A name of its own, so that two writers into one folder (two ports of a
  // production line, two programs) never share a file.
  std::random_device random;
  char tag[24];
  std::snprintf(tag, sizeof tag, ".%08x.part", static_cast<unsigned>(random()));
  std::filesystem::path part = name;
  part += tag;
  std::ofstream out(part, std::ios::binary | std::ios::trunc);
  if (!out) return Error{"cannot create a file in the folder of " + PathToUtf8(name)};
  return WholeFileWriter(std::move(part));
}

WholeFileWriter::WholeFileWriter(WholeFileWriter&& other) noexcept
    : part_(std::move(other.part_)), written_(other.written_) {
  other.part_.clear();
}

WholeFileWriter& WholeFileWriter::operator=(WholeFileWriter&& other) noexcept {
  if (this != &other) {
    Drop();
    part_ = std::move(other.part_);
    written_ = other.written_;
    other.part_.clear();
  }
  return *this;
}

WholeFileWriter::~WholeFileWriter() {
  Drop();
}

void WholeFileWriter::Drop() {
  if (part_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(part_, ignored);
  part_.clear();
}

Result<void> WholeFileWriter::Write(std::span<const std::uint8_t> bytes) {
  if (part_.empty()) return Error{"the file has been named already"};
  auto written = WriteImageFile(part_, bytes);
  written_ = written.ok();
  return written;
}

Result<void> WholeFileWriter::Name(const std::filesystem::path& name) {
  if (part_.empty() || !written_) return Error{"nothing whole to name " + PathToUtf8(name)};
  std::error_code error;
  std::filesystem::rename(part_, name, error);
  if (error) return Error{"cannot name the file " + PathToUtf8(name) + ": " + error.message()};
  part_.clear();
  return {};
}

bool FitsBootstrapBlocks(const FirmwareImage& image, unsigned blockSize) {
  return blockSize != 0 && image.MemorySize() % blockSize == 0;
}

std::optional<FirmwareFileFault> FirmwareSelection::Select(const std::filesystem::path& path) {
  FirmwareFileResult result = ReadFirmwareFile(path);
  if (!result) return result.fault();
  image_ = std::move(result).image();
  sourceFilePath_ = path;
  sourceFileValid_ = true;
  return std::nullopt;
}

std::optional<FirmwareFileFault> FirmwareSelection::Select(const std::string& utf8Path) {
  return Select(PathFromUtf8(utf8Path));
}

}  // namespace orv
