#pragma once
// The firmware file (*.BIN): a 26-byte header, the memory image of a unit
// up to 0xFFFF and a check word. The boot-loader images share the layout.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace orv {

inline constexpr std::size_t kImageHeaderSize = 26;
inline constexpr std::size_t kImageTextSize = 9;  // 8 ASCII characters and a zero byte
inline constexpr std::uint32_t kLowestLoadAddress = 0x8000;
inline constexpr std::uint32_t kAddressSpaceEnd = 0x10000;
inline constexpr std::uint32_t kMaxImageLength = kAddressSpaceEnd - kLowestLoadAddress + 2;
inline constexpr std::uint32_t kFirmwareVersionAddress = 0xFFD4;  // high byte; 0xFFD5 low
// The two memory models of delegate firmware (MemorySize) that a central
// unit takes; the larger one, from 0xE180, holds the smaller, from 0xE300.
inline constexpr std::uint32_t kSmallDelegateModel = 7424;
inline constexpr std::uint32_t kLargeDelegateModel = 7808;

inline constexpr std::string_view kDelegateTypeCode = "60001530";
inline constexpr std::string_view kCentralTypeCode = "60001540";
inline constexpr std::string_view kBootLoaderTypeCode = "60009999";
inline constexpr std::string_view kDefaultReservedText = "00000000";

enum class FirmwareKind : std::uint16_t { None = 0, Delegate = 1, Central = 2 };

// All multi-byte fields little-endian, as in the file.
struct ImageHeader {
  std::uint32_t loadAddress = 0;
  std::uint32_t imageLength = 0;  // bytes after the header, check word included
  std::array<std::uint8_t, kImageTextSize> reservedText{};
  std::array<std::uint8_t, kImageTextSize> typeCode{};

  static ImageHeader Parse(std::span<const std::uint8_t, kImageHeaderSize> bytes);
  std::array<std::uint8_t, kImageHeaderSize> Serialize() const;
  // Eight characters and the terminating zero byte.
  static std::array<std::uint8_t, kImageTextSize> Text(std::string_view eightChars);
};

// The last file that passed validation.
struct FirmwareImage {
  ImageHeader header;               // as in the file; imageLength counts the check word
  std::vector<std::uint8_t> bytes;  // imageLength bytes: content, then the check word
  FirmwareKind kind = FirmwareKind::None;

  std::uint32_t LoadAddress() const { return header.loadAddress; }
  // Target bytes the image covers (imageLength - 2).
  std::uint32_t MemorySize() const { return header.imageLength - 2; }
  std::span<const std::uint8_t> Content() const {
    return std::span<const std::uint8_t>(bytes).first(MemorySize());
  }
  // Hundredths: 210 is version 2.10.
  std::uint16_t FirmwareVersion() const;
};

// The rules of a firmware file, in the order they are applied.
enum class FirmwareFileFault {
  CannotOpen,
  HeaderTooShort,
  LoadAddressOutOfRange,
  ImageLengthMismatch,
  FileSizeMismatch,
  LengthRule,
  ReadFailed,
  CheckWordMismatch,
  UnknownTypeCode,
};

// English, for technicians and the command line; the dialog shows one
// message for all of them.
std::string_view DescribeFault(FirmwareFileFault fault);

class FirmwareFileResult {
 public:
  FirmwareFileResult(FirmwareImage image) : state_(std::move(image)) {}
  FirmwareFileResult(FirmwareFileFault fault) : state_(fault) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const FirmwareImage& image() const& { return std::get<0>(state_); }
  FirmwareImage&& image() && { return std::get<0>(std::move(state_)); }
  FirmwareFileFault fault() const { return std::get<1>(state_); }

 private:
  std::variant<FirmwareImage, FirmwareFileFault> state_;
};

// Validates the file at path. Reads at most the header and kMaxImageLength
// bytes; a longer file is refused from its size alone.
FirmwareFileResult ReadFirmwareFile(const std::filesystem::path& path);
// The same for a path given as UTF-8 text, as the window, the settings and
// orvload hold it (a narrow path would be read in the ANSI code page).
FirmwareFileResult ReadFirmwareFile(const std::string& utf8Path);
// The same rules on a whole file already in memory (ReadFailed aside).
FirmwareFileResult ParseFirmwareFile(std::span<const std::uint8_t> fileBytes);

// Up to 8192 bytes an image length must be 7426 or 7810 (the two delegate
// memory models) or a multiple of 64; longer images are not limited.
bool PassesLengthRule(std::uint32_t imageLength);

// Bitwise complement of the 16-bit sum of the big-endian words of memory;
// an odd last byte is outside the sum.
std::uint16_t ComputeCheckWord(std::span<const std::uint8_t> memory);

// A whole image file: header, memory, check word. Used for firmware files
// and for the boot-loader images alike.
std::vector<std::uint8_t> BuildImageFile(std::uint32_t loadAddress, std::string_view reservedText,
                                         std::string_view typeCode,
                                         std::span<const std::uint8_t> memory);
// A firmware file of kind for memory, which starts at loadAddress and ends
// at 0xFFFF.
std::vector<std::uint8_t> BuildFirmwareFile(FirmwareKind kind, std::uint32_t loadAddress,
                                            std::span<const std::uint8_t> memory);
Result<void> WriteImageFile(const std::filesystem::path& path,
                            std::span<const std::uint8_t> fileBytes);
Result<void> WriteImageFile(const std::string& utf8Path, std::span<const std::uint8_t> fileBytes);

// A file that appears whole or not at all. Its bytes go to a file of its
// own in the folder it will be in, which takes its name only once complete:
// until then, and when the writer is dropped unnamed, nothing new is under
// that name (an existing file of the name is replaced only by a whole one).
class WholeFileWriter {
 public:
  // Makes the file beside `name` (in its folder), so that a folder that
  // takes no file shows before anything is worth writing.
  static Result<WholeFileWriter> Begin(const std::filesystem::path& name);
  WholeFileWriter(WholeFileWriter&& other) noexcept;
  WholeFileWriter& operator=(WholeFileWriter&& other) noexcept;
  ~WholeFileWriter();  // removes the file unless it was named

  // Writes the bytes and closes the file.
  Result<void> Write(std::span<const std::uint8_t> bytes);
  // Gives the written file its name, in the same folder.
  Result<void> Name(const std::filesystem::path& name);

 private:
  explicit WholeFileWriter(std::filesystem::path part) : part_(std::move(part)) {}
  void Drop();

  std::filesystem::path part_;  // empty once named or moved from
  bool written_ = false;
};

// The bootstrap load sends whole write blocks only, and places the image by
// lead-in blocks of the same size: both hold only when MemorySize is a
// multiple of the block size. The direct load has no such limit.
bool FitsBootstrapBlocks(const FirmwareImage& image, unsigned blockSize);

// The firmware the program holds. Replaced only by a newer valid file; a
// rejected file leaves image, kind, path and validity as they were.
class FirmwareSelection {
 public:
  // Start-up: the path saved in the settings, before it is validated.
  void SetSourceFilePath(std::filesystem::path path) { sourceFilePath_ = std::move(path); }
  // Validates path and takes it over when valid; returns the fault otherwise.
  std::optional<FirmwareFileFault> Select(const std::filesystem::path& path);
  std::optional<FirmwareFileFault> Select(const std::string& utf8Path);

  const std::optional<FirmwareImage>& Image() const { return image_; }
  FirmwareKind Kind() const { return image_ ? image_->kind : FirmwareKind::None; }
  const std::filesystem::path& SourceFilePath() const { return sourceFilePath_; }
  bool SourceFileValid() const { return sourceFileValid_; }

 private:
  std::optional<FirmwareImage> image_;
  std::filesystem::path sourceFilePath_;
  bool sourceFileValid_ = false;
};

}  // namespace orv
