#pragma once
// The unit's serial numbers and the counters that give them out, shared by
// the numbering after a bootstrap load and the configuration pages.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/firmware_file.h"
#include "core/setting_names.h"

namespace orv {

// Serial numbers are 24 bits; a unit that reports 0 or 0xFFFFFE has none.
inline constexpr std::uint32_t kNoSerialNumber = 0;
inline constexpr std::uint32_t kUnsetSerialNumber = 0xFFFFFE;
inline constexpr std::uint32_t kHighestSerialNumber = 0xFFFFFF;

// Whether a number can be given to a unit: 0 and 0xFFFFFE would read back
// as "no number", and the next bootstrap load would renumber the unit.
constexpr bool GivableSerialNumber(std::uint32_t number) {
  return number != kNoSerialNumber && number != kUnsetSerialNumber &&
         number <= kHighestSerialNumber;
}

// The number after the one a counter holds, passing over 0xFFFFFE; none once
// the counter is used up. The counter is a registry DWORD: what reads as a
// negative integer stands far above the highest number.
constexpr std::optional<std::uint32_t> NextSerialNumber(std::int32_t counter) {
  std::uint64_t next = std::uint64_t{static_cast<std::uint32_t>(counter)} + 1;
  if (next == kUnsetSerialNumber) ++next;
  if (next > kHighestSerialNumber) return std::nullopt;
  return static_cast<std::uint32_t>(next);
}

// The setting that counts the serial numbers given to units of this kind.
inline std::string_view SerialCounterName(FirmwareKind kind) {
  return kind == FirmwareKind::Central ? kSettingNames.centralSerial : kSettingNames.delegateSerial;
}

}  // namespace orv
