#include "core/string_table_image.h"

#include <array>
#include <cstring>

namespace orv {
namespace {

constexpr std::uint8_t kMagic[4] = {'O', 'S', 'T', 'B'};
constexpr std::uint32_t kIdsPerBlock = 16;
constexpr std::size_t kDirectoryEntryBytes = 8;

std::uint16_t Read16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t Read32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void Set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

}  // namespace

Result<std::vector<std::uint8_t>> BuildStringTableImage(const std::map<int, std::u16string>& texts,
                                                        std::uint16_t languageTag) {
  std::map<std::uint32_t, std::array<const std::u16string*, kIdsPerBlock>> blocks;
  for (const auto& [id, text] : texts) {
    if (id < 0 || id > 0xFFFF) return Error{"id " + std::to_string(id) + " is not 16-bit"};
    if (text.size() > 0xFFFF) return Error{"text " + std::to_string(id) + " is too long"};
    if (text.empty()) continue;
    auto& block = blocks[static_cast<std::uint32_t>(id) / kIdsPerBlock];
    block[static_cast<std::uint32_t>(id) % kIdsPerBlock] = &text;
  }
  std::vector<std::uint8_t> out(kMagic, kMagic + 4);
  Put16(out, kStringTableVersion);
  Put16(out, languageTag);
  Put32(out, 0);  // size, set at the end
  Put32(out, static_cast<std::uint32_t>(blocks.size()));
  const std::size_t directory = out.size();
  out.resize(directory + blocks.size() * kDirectoryEntryBytes);
  std::size_t entry = directory;
  for (const auto& [number, block] : blocks) {
    Set32(out, entry, number);
    Set32(out, entry + 4, static_cast<std::uint32_t>(out.size()));
    entry += kDirectoryEntryBytes;
    for (const std::u16string* text : block) {
      if (!text) {
        Put16(out, 0);
        continue;
      }
      Put16(out, static_cast<std::uint16_t>(text->size()));
      for (char16_t unit : *text) Put16(out, unit);
    }
  }
  Set32(out, 8, static_cast<std::uint32_t>(out.size()));
  return out;
}

std::size_t StringTableImage::DeclaredSize(std::span<const std::uint8_t> header) {
  if (header.size() < kStringTableHeaderBytes || std::memcmp(header.data(), kMagic, 4) != 0)
    return 0;
  return Read32(header, 8);
}

Result<StringTableImage> StringTableImage::Open(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kStringTableHeaderBytes || std::memcmp(bytes.data(), kMagic, 4) != 0)
    return Error{"not a string table"};
  if (Read16(bytes, 4) != kStringTableVersion)
    return Error{"string table layout " + std::to_string(Read16(bytes, 4)) + " is not known"};
  const std::uint32_t size = Read32(bytes, 8);
  if (size > bytes.size() || size < kStringTableHeaderBytes)
    return Error{"string table size does not fit the data"};
  bytes = bytes.first(size);
  const std::uint32_t count = Read32(bytes, 12);
  if (count > (size - kStringTableHeaderBytes) / kDirectoryEntryBytes)
    return Error{"string table directory runs past the data"};
  std::int64_t previous = -1;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::size_t entry = kStringTableHeaderBytes + k * kDirectoryEntryBytes;
    const std::uint32_t number = Read32(bytes, entry);
    std::size_t at = Read32(bytes, entry + 4);
    if (number <= previous || number > 0xFFFF / kIdsPerBlock)
      return Error{"string table directory is out of order"};
    previous = number;
    for (std::uint32_t i = 0; i < kIdsPerBlock; ++i) {
      if (at + 2 > size) return Error{"string block " + std::to_string(number) + " is cut short"};
      at += 2 + 2 * static_cast<std::size_t>(Read16(bytes, at));
      if (at > size) return Error{"string block " + std::to_string(number) + " is cut short"};
    }
  }
  StringTableImage image;
  image.bytes_ = bytes;
  image.blockCount_ = count;
  image.languageTag_ = Read16(bytes, 6);
  return image;
}

std::size_t StringTableImage::BlockOffset(std::uint32_t block) const {
  std::uint32_t low = 0, high = blockCount_;
  while (low < high) {
    const std::uint32_t mid = low + (high - low) / 2;
    const std::size_t entry = kStringTableHeaderBytes + mid * kDirectoryEntryBytes;
    const std::uint32_t number = Read32(bytes_, entry);
    if (number == block) return Read32(bytes_, entry + 4);
    if (number < block)
      low = mid + 1;
    else
      high = mid;
  }
  return 0;
}

std::u16string StringTableImage::Find(int id) const {
  if (id < 0 || id > 0xFFFF) return {};
  std::size_t at = BlockOffset(static_cast<std::uint32_t>(id) / kIdsPerBlock);
  if (at == 0) return {};
  for (std::uint32_t skip = static_cast<std::uint32_t>(id) % kIdsPerBlock; skip > 0; --skip)
    at += 2 + 2 * static_cast<std::size_t>(Read16(bytes_, at));
  std::u16string text(Read16(bytes_, at), u'\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(Read16(bytes_, at + 2 + 2 * i));
  return text;
}

}  // namespace orv
