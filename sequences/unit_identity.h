#pragma once
// What a unit's resident firmware says about itself. The Identify reply
// (11, 13 or 16 bytes) carries the serial number in the frame's address and,
// in its data, the firmware version in bytes 1 and 2 (hundredths, high byte
// first), the unit type in byte 3 and, from a central unit, the version of the
// delegate firmware it keeps in bytes 5 and 6.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "serial/reply_buffer.h"
#include "serial/sercom.h"

namespace orv {

namespace unit_type {
inline constexpr std::uint8_t kNone = 0;  // answers, but has no configuration page
inline constexpr std::uint8_t kCentral = 1;
inline constexpr std::uint8_t kDelegate = 2;
}  // namespace unit_type

// One unit frame as received, its data in a cleared 16-byte area.
struct UnitReply {
  std::uint32_t address = 0;
  std::array<std::uint8_t, serial::kReplyDataArea> data{};

  std::uint16_t Word(std::size_t high) const {
    return static_cast<std::uint16_t>(data[high] << 8 | data[high + 1]);
  }
};

// The received bytes as one reply of one of the accepted lengths with a right
// check byte; nothing otherwise.
std::optional<UnitReply> DecodeUnitReply(const serial::ReplyBuffer& reply,
                                         std::span<const std::uint16_t> acceptedLengths);

struct UnitIdentity {
  std::uint32_t serialNumber = 0;
  std::uint16_t version = 0;  // in hundredths: 210 is 2.10
  std::uint8_t unitType = unit_type::kNone;
  std::uint16_t keptDelegateVersion = 0;  // a central unit's; 0 in a short reply
};

std::optional<UnitIdentity> DecodeIdentifyReply(const serial::ReplyBuffer& reply);

// The wait's test for a whole Identify reply of one of its three lengths.
serial::ReplyTest IdentifyReplyComplete();

}  // namespace orv
