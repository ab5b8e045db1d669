// Any bytes as a firmware file: the reader from memory and the reader from
// disk must agree, and an accepted image must keep every rule of the file.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/firmware_file.h"

namespace {

const std::filesystem::path& ScratchFile() {
  static const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                            ("orv-fw-fuzz-" + std::to_string(::getpid()) + ".bin");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  // An exactly sized heap copy, so that a read past the end shows.
  const std::vector<std::uint8_t> file(bytes, bytes + size);
  const orv::FirmwareFileResult fromMemory = orv::ParseFirmwareFile(file);

  {
    std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(size));
  }
  const orv::FirmwareFileResult fromDisk = orv::ReadFirmwareFile(ScratchFile());
  if (fromMemory.ok() != fromDisk.ok()) std::abort();
  if (!fromMemory.ok()) {
    if (fromMemory.fault() != fromDisk.fault()) std::abort();
    return 0;
  }

  const orv::FirmwareImage& image = fromMemory.image();
  if (image.bytes != fromDisk.image().bytes || image.kind != fromDisk.image().kind) std::abort();
  if (image.LoadAddress() < orv::kLowestLoadAddress ||
      image.LoadAddress() + image.MemorySize() != orv::kAddressSpaceEnd ||
      image.bytes.size() != image.header.imageLength || image.kind == orv::FirmwareKind::None ||
      !orv::PassesLengthRule(image.header.imageLength))
    std::abort();
  (void)image.FirmwareVersion();
  // Rebuilt from its parts, the image gives the same file back, the
  // reserved text (bytes 8 to 16) aside.
  const std::vector<std::uint8_t> rebuilt = orv::BuildImageFile(
      image.LoadAddress(), "",
      image.kind == orv::FirmwareKind::Delegate ? orv::kDelegateTypeCode : orv::kCentralTypeCode,
      image.Content());
  constexpr std::size_t kTypeCodeOffset = 17;
  if (rebuilt.size() != file.size() ||
      !std::equal(file.begin(), file.begin() + 8, rebuilt.begin()) ||
      !std::equal(file.begin() + kTypeCodeOffset, file.end(), rebuilt.begin() + kTypeCodeOffset))
    std::abort();
  return 0;
}
