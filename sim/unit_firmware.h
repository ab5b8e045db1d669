#pragma once
// Firmware images as the simulated units hold and check them.
//
// The images are made by the core's firmware builder (core/firmware_builder.h
// tells why their words sum to 0xFFFF); the resident firmware checks the
// image in its own EEPROM by that sum.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace orv::sim {

enum class UnitKind : std::uint8_t { kCentral = 1, kDelegate = 2 };  // Identify's unit type

inline constexpr std::uint16_t kVersionAddress = 0xFFD4;
inline constexpr std::uint32_t kDelegateLoadLarge = 0xE180;  // 7808 bytes
inline constexpr std::uint32_t kDelegateLoadSmall = 0xE300;  // 7424 bytes
inline constexpr std::uint32_t kCentralLoad = 0x8000;        // 32 KB

// 16-bit sum of the big-endian words of the first `count` bytes (an odd
// last byte is not covered).
std::uint16_t WordSum(const std::uint8_t* bytes, std::size_t count);

// Image bytes from load_address to $FFFF as the core builder makes them: an
// address-derived pattern, version at $FFD4 and the compensation word; an
// image from below $B800 is a central one and leaves $B600-$B7FF at 0xFF.
std::vector<std::uint8_t> BuildFirmwareImage(std::uint16_t version, std::uint32_t load_address);

// Runnable firmware of the same version and sum rule whose every byte but
// the version and compensation words differs from BuildFirmwareImage's: old
// firmware that a block never written would leave visible.
std::vector<std::uint8_t> BuildForeignFirmwareImage(std::uint16_t version,
                                                    std::uint32_t load_address);

// The whole firmware file: 26-byte header, image, CheckWord.
std::vector<std::uint8_t> FirmwareFileBytes(UnitKind kind, const std::vector<std::uint8_t>& image,
                                            std::uint32_t load_address);
Result<void> WriteFirmwareFile(const std::string& path, UnitKind kind, std::uint16_t version,
                               std::uint32_t load_address);

// The version of the firmware an external EEPROM holds, if its image sum
// holds. eeprom_base is the bus address of the EEPROM's first byte.
std::optional<std::uint16_t> RunnableFirmwareVersion(UnitKind kind,
                                                     const std::vector<std::uint8_t>& eeprom,
                                                     std::uint32_t eeprom_base);

// Whether the reset vector at $FFFE holds anything but erased cells: all a
// processor without a check of its own needs to start the firmware.
bool EntryPointIntact(const std::vector<std::uint8_t>& eeprom, std::uint32_t eeprom_base);

// Memory model of the delegate firmware a central unit of version v takes:
// 7424 bytes for 0.94 to 1.09, 7808 from 1.10 on, none below.
std::optional<std::size_t> DelegateModelFor(std::uint16_t central_version);

}  // namespace orv::sim
