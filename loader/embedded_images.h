#pragma once
// The boot-loader images compiled into the program where there are no
// executable resources. The table is generated in the build.
#include <cstdint>
#include <span>
#include <string_view>

namespace orv {

struct EmbeddedImage {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};

std::span<const EmbeddedImage> EmbeddedImages();

}  // namespace orv
