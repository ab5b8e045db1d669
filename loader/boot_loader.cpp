#include "loader/boot_loader.h"

#include "core/firmware_file.h"

namespace orv {

std::string_view BootLoaderResourceName(unsigned loaderSize) {
  return loaderSize == kSmallLoaderSize ? kSmallLoaderName : kLargeLoaderName;
}

BootLoader ProgramBootLoader(unsigned loaderSize) {
  return {loaderSize, FindBootLoaderResource(BootLoaderResourceName(loaderSize))
                          .value_or(std::span<const std::uint8_t>{})};
}

std::size_t BootLoaderSendCount(unsigned loaderSize) {
  // The E series ends a download shorter than 512 bytes when the line falls
  // idle, so the large image's check word stays at home.
  return loaderSize == kSmallLoaderSize ? kSmallLoaderSize : kLargeLoaderSize - 2;
}

unsigned BootLoaderBlockSize(unsigned loaderSize) {
  return loaderSize == kSmallLoaderSize ? kSmallBlockSize : kLargeBlockSize;
}

std::span<const std::uint8_t> BootLoaderEchoBytes(std::span<const std::uint8_t> image,
                                                  unsigned loaderSize) {
  const std::size_t count = BootLoaderSendCount(loaderSize);
  if (image.size() < kImageHeaderSize + count) return {};
  return image.subspan(kImageHeaderSize, count);
}

std::vector<std::uint8_t> BootLoaderWireBytes(std::span<const std::uint8_t> image,
                                              unsigned loaderSize) {
  const auto echo = BootLoaderEchoBytes(image, loaderSize);
  if (echo.empty()) return {};
  std::vector<std::uint8_t> wire;
  wire.reserve(echo.size() + 1);
  wire.push_back(kBootstrapLeadByte);
  wire.insert(wire.end(), echo.begin(), echo.end());
  return wire;
}

std::optional<std::uint8_t> BootLoaderContactByte(std::span<const std::uint8_t> image) {
  if (image.size() <= kImageHeaderSize) return std::nullopt;
  return image[kImageHeaderSize];
}

std::uint8_t BootLoaderUnlockAddressesAt(unsigned loaderSize) {
  return loaderSize == kSmallLoaderSize ? 0xF8 : 0x06;
}

}  // namespace orv
