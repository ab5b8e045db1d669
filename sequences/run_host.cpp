#include "sequences/run_host.h"

#include <thread>

namespace orv {

void RunHost::Sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace orv
