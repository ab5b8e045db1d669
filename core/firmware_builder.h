#pragma once
// Makes valid firmware files for tests, demonstrations and the simulated
// units.
//
// A bootstrap load programs the image but never the file's CheckWord, so a
// unit cannot check its firmware against it. Firmware for these units
// therefore carries a compensation word at $FFD2 chosen so that the image's
// big-endian words alone sum to 0xFFFF; the file's CheckWord is then 0x0000
// and a unit checks the image in its own EEPROM by that sum.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/firmware_file.h"
#include "core/processors.h"
#include "core/result.h"

namespace orv {

inline constexpr std::uint32_t kCompensationWordAddress = 0xFFD2;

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

// The memory from recipe.loadAddress to 0xFFFF: content, version and
// compensation word, or why none can be made.
Result<std::vector<std::uint8_t>> MakeFirmwareMemory(const FirmwareRecipe& recipe);

// The bytes of a file that ReadFirmwareFile accepts, or why none can be made.
Result<std::vector<std::uint8_t>> MakeFirmwareFile(const FirmwareRecipe& recipe);

// The test pattern: varies with both address bytes, so a block written to
// the wrong place or twice shows.
std::uint8_t TestPatternByte(std::uint32_t address);

}  // namespace orv
