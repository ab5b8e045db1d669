#pragma once
// Simulated time: what the unit's clocks see, counted from the moment the
// simulation started. Devices never read the wall clock; the caller (the
// emulator's cycle clock or a test) passes the time in.
#include <chrono>

namespace orv::sim {

using SimTime = std::chrono::nanoseconds;

inline constexpr SimTime kNever = SimTime::max();

}  // namespace orv::sim
