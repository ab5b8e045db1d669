#include "clock/clock.h"

#include <algorithm>

namespace orv {

bool Clock::WaitUntil(const std::function<bool()>& condition, Instant deadline, Instant look) {
  for (;;) {
    if (condition()) return true;
    const Instant now = Now();
    if (now >= deadline) return false;
    SleepUntil(std::min(now + look, deadline));
  }
}

}  // namespace orv
