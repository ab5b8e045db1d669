#pragma once
// Makes valid firmware files for tests and demonstrations.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/firmware_file.h"
#include "core/result.h"

namespace orv {

// The range the on-chip EEPROM of A1 and E1 processors hides; a central
// image leaves it erased.
inline constexpr std::uint32_t kOnChipEepromFirst = 0xB600;
inline constexpr std::uint32_t kOnChipEepromLast = 0xB7FF;

struct FirmwareRecipe {
  FirmwareKind kind = FirmwareKind::Delegate;
  std::uint16_t version = 0;  // hundredths: 210 is 2.10
  std::uint32_t loadAddress = 0;
  // The memory from loadAddress on. Without content: every byte is fill, or
  // without fill an address-derived test pattern. Content shorter than the
  // image leaves the rest erased (0xFF).
  std::optional<std::vector<std::uint8_t>> content;
  std::optional<std::uint8_t> fill;
};

// The bytes of a file that ReadFirmwareFile accepts, or why none can be made.
Result<std::vector<std::uint8_t>> MakeFirmwareFile(const FirmwareRecipe& recipe);

// The test pattern: varies with both address bytes, so a block written to
// the wrong place or twice shows.
std::uint8_t TestPatternByte(std::uint32_t address);

}  // namespace orv
