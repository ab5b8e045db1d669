#include <thread>

#include "clock/clock.h"

namespace orv {
namespace {

class Steady final : public Clock {
 public:
  Instant Now() override {
    return std::chrono::duration_cast<Instant>(std::chrono::steady_clock::now() - origin_);
  }
  void SleepUntil(Instant deadline) override { std::this_thread::sleep_until(origin_ + deadline); }

 private:
  const std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
};

}  // namespace

Clock& SteadyClock() {
  static Steady clock;
  return clock;
}

}  // namespace orv
