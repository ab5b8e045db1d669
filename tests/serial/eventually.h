#pragma once
#include <chrono>

#include "clock/clock.h"

namespace orv::serial::testing {

// Waits, in the clock's time, for a condition the worker makes true within a
// few of its 10 ms passes. A virtual clock looks at the condition from other
// threads too, so it must only read what it looks at, never take it.
template <typename Condition>
bool Eventually(Clock& clock, Condition condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(100)) {
  return clock.WaitUntil(condition, clock.Now() + limit, std::chrono::milliseconds(1));
}

}  // namespace orv::serial::testing
