#include "ui/firmware_link.h"

#include "loader/boot_loader.h"

namespace orv::ui {

namespace {

class HeldFirmwareLink : public FirmwareLink {
 public:
  bool ReadFirmwareFile(const QString& path) override {
    if (path.isEmpty()) return false;
    return !selection_.Select(path.toStdString()).has_value();
  }
  FirmwareKind Kind() const override { return selection_.Kind(); }
  std::uint16_t Version() const override {
    return selection_.Image() ? selection_.Image()->FirmwareVersion() : 0;
  }
  void FreeImage() override { selection_ = FirmwareSelection{}; }

  void LoadBootLoaders() override {
    small_ = FindBootLoaderResource(kSmallLoaderName).value_or(std::span<const std::uint8_t>{});
    large_ = FindBootLoaderResource(kLargeLoaderName).value_or(std::span<const std::uint8_t>{});
  }
  void ReleaseBootLoaders() override { small_ = large_ = {}; }

  const FirmwareSelection& Selection() const override { return selection_; }
  std::span<const std::uint8_t> BootLoaderImage(unsigned loaderSize) const override {
    return BootLoaderResourceName(loaderSize) == kSmallLoaderName ? small_ : large_;
  }

 private:
  FirmwareSelection selection_;
  std::span<const std::uint8_t> small_;
  std::span<const std::uint8_t> large_;
};

}  // namespace

std::unique_ptr<FirmwareLink> MakeFirmwareLink() {
  return std::make_unique<HeldFirmwareLink>();
}

}  // namespace orv::ui
