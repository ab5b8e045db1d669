// Without executable resources the images are compiled in; the names match
// without regard to case, as resource names do on Windows.
#include <algorithm>
#include <cctype>

#include "loader/boot_loader.h"
#include "loader/embedded_images.h"

namespace orv {

std::optional<std::span<const std::uint8_t>> FindBootLoaderResource(std::string_view name) {
  const auto sameLetters = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  for (const EmbeddedImage& image : EmbeddedImages()) {
    if (std::ranges::equal(image.name, name, sameLetters)) return image.bytes;
  }
  return std::nullopt;
}

}  // namespace orv
