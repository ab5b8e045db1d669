#pragma once
// The window's view of the firmware file and the two boot-loader images,
// met in one place (MakeFirmwareLink).
#include <QString>
#include <cstdint>
#include <memory>

#include "core/firmware_file.h"

namespace orv::ui {

using orv::FirmwareKind;

class FirmwareLink {
 public:
  virtual ~FirmwareLink() = default;

  // Validates the file and, when valid, takes it over whole; an invalid file
  // leaves the image held before in force.
  virtual bool ReadFirmwareFile(const QString& path) = 0;

  virtual FirmwareKind Kind() const = 0;
  // Hundredths: 210 is version 2.10.
  virtual std::uint16_t Version() const = 0;
  virtual void FreeImage() = 0;

  // The "small_loader" and "large_loader" images carried by the program.
  virtual void LoadBootLoaders() = 0;
  virtual void ReleaseBootLoaders() = 0;

  // What the load sequences send: the image held and its path.
  virtual const FirmwareSelection& Selection() const = 0;
  // The boot-loader image for a LoaderSize; empty while none is held.
  virtual std::span<const std::uint8_t> BootLoaderImage(unsigned loaderSize) const = 0;
};

std::unique_ptr<FirmwareLink> MakeFirmwareLink();

}  // namespace orv::ui
