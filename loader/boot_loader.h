#pragma once
// The two boot-loader images the program carries and the bytes of them that
// go on the wire during the bootstrap download.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/processors.h"

namespace orv {

inline constexpr std::string_view kSmallLoaderName = "small_loader";  // 256 bytes of RAM (A0, A1)
inline constexpr std::string_view kLargeLoaderName = "large_loader";  // 512 bytes of RAM (E0, E1)
inline constexpr std::string_view kBootLoaderResourceType = "BINFILE";
// Each boot-loader fills the RAM of its processors' bootstrap download.
inline constexpr unsigned kSmallLoaderSize = FactsOf(Processor::kA0).ramBytes;
inline constexpr unsigned kLargeLoaderSize = FactsOf(Processor::kE0).ramBytes;
inline constexpr std::uint8_t kBootstrapLeadByte = 0xFF;  // starts the download, not echoed
inline constexpr unsigned kSmallBlockSize = 16;           // data bytes per write block
inline constexpr unsigned kLargeBlockSize = 64;

// The image (header included) of the named boot-loader; names match without
// regard to case. Read-only for the life of the program.
std::optional<std::span<const std::uint8_t>> FindBootLoaderResource(std::string_view name);

// LoaderSize 256 takes the small image; anything else the large one.
std::string_view BootLoaderResourceName(unsigned loaderSize);

// The boot-loader a bootstrap load sends: its LoaderSize and its image.
struct BootLoader {
  unsigned size = 0;
  std::span<const std::uint8_t> image;  // header included; empty when none is held
};
// The program's own image for a LoaderSize.
BootLoader ProgramBootLoader(unsigned loaderSize);
// Image bytes after the header that are sent: 256 (check word included) for
// the small image, 510 (check word left off) for the large one.
std::size_t BootLoaderSendCount(unsigned loaderSize);
unsigned BootLoaderBlockSize(unsigned loaderSize);

// The one write of the download: the lead byte, then the image bytes from
// its header's end. Empty if the image is too short.
std::vector<std::uint8_t> BootLoaderWireBytes(std::span<const std::uint8_t> image,
                                              unsigned loaderSize);
// The bytes the processor echoes: the wire bytes without the lead byte.
std::span<const std::uint8_t> BootLoaderEchoBytes(std::span<const std::uint8_t> image,
                                                  unsigned loaderSize);
// RAM address 0x0000 as the running boot-loader reports it.
std::optional<std::uint8_t> BootLoaderContactByte(std::span<const std::uint8_t> image);
// Where in page 0 (its RAM) the running boot-loader keeps the unlock
// addresses the first block gave it: UnlockAddress1, then UnlockAddress2,
// high bytes first (UA1 and UA2 in small_loader.s and large_loader.s).
std::uint8_t BootLoaderUnlockAddressesAt(unsigned loaderSize);

}  // namespace orv
