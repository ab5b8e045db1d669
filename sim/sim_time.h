#pragma once
// Simulated time: nanoseconds since the simulated power-on.
#include <chrono>
#include <cstdint>

namespace orv::sim {

using SimTime = std::chrono::duration<std::int64_t, std::nano>;

}  // namespace orv::sim
