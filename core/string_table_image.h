#pragma once
// The string blocks a language library carries as data where the platform
// has no string-table resources. The layout follows the Windows string-table
// resource, with a small directory in front, all little-endian and unaligned:
//
//   offset 0   4 bytes   magic "OSTB"
//   offset 4   u16       layout version, 1
//   offset 6   u16       language tag (informative; lookups go by id alone)
//   offset 8   u32       size of the whole image in bytes
//   offset 12  u32       block count N
//   offset 16  N x {u32 block number, u32 byte offset of the block in the image},
//              in ascending block number
//   blocks:    16 entries for the ids block*16 .. block*16+15, each a u16 length
//              followed by that many UTF-16 code units, no terminator
//
// An id without a text has a zero-length entry, or no block at all.
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace orv {

// The name of the exported data symbol that holds the image in a library.
inline constexpr char kStringTableSymbol[] = "orv_string_table";
inline constexpr std::uint16_t kStringTableVersion = 1;
inline constexpr std::size_t kStringTableHeaderBytes = 16;

// Fails for an id outside 0..0xFFFF or a text longer than 0xFFFF units.
Result<std::vector<std::uint8_t>> BuildStringTableImage(const std::map<int, std::u16string>& texts,
                                                        std::uint16_t languageTag);

// A checked view of an image; the bytes must outlive it.
class StringTableImage {
 public:
  // Checks the header, the directory and every block against the image's size
  // and against the bytes available, so lookups never read outside them.
  static Result<StringTableImage> Open(std::span<const std::uint8_t> bytes);
  // Reads only the header's size field (the bytes behind a data symbol
  // whose length the loader does not tell); 0 if too short or not an image.
  static std::size_t DeclaredSize(std::span<const std::uint8_t> header);

  std::uint16_t languageTag() const { return languageTag_; }
  // The empty text for an id without one.
  std::u16string Find(int id) const;

 private:
  StringTableImage() = default;
  std::size_t BlockOffset(std::uint32_t block) const;  // 0 if absent

  std::span<const std::uint8_t> bytes_;
  std::uint32_t blockCount_ = 0;
  std::uint16_t languageTag_ = 0;
};

}  // namespace orv
