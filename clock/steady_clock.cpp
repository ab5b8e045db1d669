#include <thread>

#include "clock/clock.h"

namespace orv {
namespace {

class Steady final : public Clock {
 public:
  Instant Now() override {
    return std::chrono::duration_cast<Instant>(std::chrono::steady_clock::now() - origin_);
  }
  // A platform's sleep may end a hair before the steady clock reaches its
  // deadline (seen under Windows): a sleep here lasts at least to it.
  void SleepUntil(Instant deadline) override {
    while (Now() < deadline) std::this_thread::sleep_until(origin_ + deadline);
  }

 private:
  const std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
};

}  // namespace

Clock& SteadyClock() {
  static Steady clock;
  return clock;
}

}  // namespace orv
