#pragma once
// How long one character takes on the line, for the ports that pace their
// writes by it.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "clock/clock.h"

namespace orv::serial {

// Ten bit times: start bit, 8 data bits, stop bit.
inline Clock::Instant CharacterTime(std::uint32_t baud) {
  return std::chrono::nanoseconds{10'000'000'000LL / std::max<std::uint32_t>(baud, 1)};
}

}  // namespace orv::serial
