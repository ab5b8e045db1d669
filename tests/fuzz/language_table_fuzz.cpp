// Any bytes as a string-table image and as a text source. An image that
// opens must answer every lookup from inside itself; a source that parses
// must survive the trip through its text form and through a built image.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_source.h"
#include "core/string_table_image.h"
#include "core/utf16.h"

namespace {

constexpr int kIdsPerBlock = 16;

std::uint32_t Read32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void LookUpEverything(const std::vector<std::uint8_t>& bytes) {
  auto image = orv::StringTableImage::Open(bytes);
  if (!image) return;
  if (orv::StringTableImage::DeclaredSize(bytes) > bytes.size()) std::abort();
  // Every id of every block the directory lists, and a few beyond.
  const std::uint32_t count = Read32(bytes, 12);
  for (std::uint32_t k = 0; k < count; ++k) {
    const int block = static_cast<int>(Read32(bytes, orv::kStringTableHeaderBytes + 8 * k));
    for (int i = 0; i < kIdsPerBlock; ++i) (void)image->Find(block * kIdsPerBlock + i);
  }
  for (int id : {-1, 0, 0xFFFF, 0x10000}) (void)image->Find(id);
}

void RoundTripSource(std::string_view source) {
  (void)orv::ParseTextLimits(source);
  auto table = orv::ParseTextSource(source);
  if (!table) return;
  auto back = orv::ParseTextSource(orv::FormatTextSource(*table));
  if (!back || *back != *table) std::abort();

  std::map<int, std::u16string> texts;
  for (const auto& [id, text] : *table) {
    auto wide = orv::Utf8ToUtf16(text);
    if (!wide) return;
    texts.emplace(id, std::move(wide).value());
  }
  auto built = orv::BuildStringTableImage(texts, 0x0409);
  if (!built) return;  // a text over 0xFFFF units
  auto image = orv::StringTableImage::Open(*built);
  if (!image) std::abort();
  for (const auto& [id, text] : texts)
    if (image->Find(id) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  // Exactly sized heap copies, so that a read past the end shows.
  const std::vector<std::uint8_t> image(bytes, bytes + size);
  LookUpEverything(image);
  const std::string source(reinterpret_cast<const char*>(bytes), size);
  RoundTripSource(source);
  return 0;
}
