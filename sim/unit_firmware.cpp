#include "sim/unit_firmware.h"

#include <span>

#include "core/firmware_builder.h"
#include "core/firmware_file.h"

namespace orv::sim {
namespace {

constexpr std::uint32_t kTopOfMemory = 0x10000;

}  // namespace

std::uint16_t WordSum(const std::uint8_t* bytes, std::size_t count) {
  return static_cast<std::uint16_t>(~ComputeCheckWord(std::span<const std::uint8_t>(bytes, count)));
}

std::vector<std::uint8_t> BuildFirmwareImage(std::uint16_t version, std::uint32_t load_address) {
  // Only central images start low enough to cover the on-chip EEPROM range.
  FirmwareKind kind =
      load_address < kOnChipEepromEnd ? FirmwareKind::Central : FirmwareKind::Delegate;
  auto memory = MakeFirmwareMemory({kind, version, load_address, std::nullopt, std::nullopt});
  // The units' load addresses are all valid ones; anything else is a fault in the caller.
  return memory ? std::move(memory).value() : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> BuildForeignFirmwareImage(std::uint16_t version,
                                                    std::uint32_t load_address) {
  FirmwareKind kind =
      load_address < kOnChipEepromEnd ? FirmwareKind::Central : FirmwareKind::Delegate;
  std::vector<std::uint8_t> content(kTopOfMemory - load_address);
  for (std::uint32_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<std::uint8_t>(TestPatternByte(load_address + i) ^ 0xA5);
  auto memory = MakeFirmwareMemory({kind, version, load_address, content, std::nullopt});
  return memory ? std::move(memory).value() : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> FirmwareFileBytes(UnitKind kind, const std::vector<std::uint8_t>& image,
                                            std::uint32_t load_address) {
  return BuildImageFile(load_address, kDefaultReservedText,
                        kind == UnitKind::kCentral ? kCentralTypeCode : kDelegateTypeCode, image);
}

Result<void> WriteFirmwareFile(const std::string& path, UnitKind kind, std::uint16_t version,
                               std::uint32_t load_address) {
  auto file =
      MakeFirmwareFile({kind == UnitKind::kCentral ? FirmwareKind::Central : FirmwareKind::Delegate,
                        version, load_address, std::nullopt, std::nullopt});
  if (!file) return file.error();
  return WriteImageFile(path, *file);
}

std::optional<std::uint16_t> RunnableFirmwareVersion(UnitKind kind,
                                                     const std::vector<std::uint8_t>& eeprom,
                                                     std::uint32_t eeprom_base) {
  std::vector<std::uint32_t> candidates;
  if (kind == UnitKind::kCentral)
    candidates = {kCentralLoad};
  else
    candidates = {kDelegateLoadSmall, kDelegateLoadLarge};
  if (eeprom_base + eeprom.size() != kTopOfMemory) return std::nullopt;
  for (std::uint32_t load : candidates) {
    if (load < eeprom_base) continue;
    const std::uint8_t* image = eeprom.data() + (load - eeprom_base);
    if (WordSum(image, kTopOfMemory - load) != 0xFFFF) continue;
    std::size_t at = kVersionAddress - eeprom_base;
    return static_cast<std::uint16_t>(eeprom[at] << 8 | eeprom[at + 1]);
  }
  return std::nullopt;
}

bool EntryPointIntact(const std::vector<std::uint8_t>& eeprom, std::uint32_t eeprom_base) {
  constexpr std::uint32_t kResetVector = 0xFFFE;
  if (eeprom_base + eeprom.size() != kTopOfMemory) return false;
  const std::size_t at = kResetVector - eeprom_base;
  return eeprom[at] != 0xFF || eeprom[at + 1] != 0xFF;
}

std::optional<std::size_t> DelegateModelFor(std::uint16_t central_version) {
  if (central_version >= 110) return 7808;
  if (central_version >= 94) return 7424;
  return std::nullopt;
}

}  // namespace orv::sim
