#include "sequences/run_host.h"

namespace orv {

void RunHost::Sleep(std::chrono::milliseconds duration) {
  clock_.SleepFor(duration);
}

}  // namespace orv
