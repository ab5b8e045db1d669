// orvload: the command line of the firmware loader.
#include <atomic>
#include <csignal>

#include "cli/orvload.h"

namespace {

// The signal reaches the process as a whole; this entry point is the one
// place that turns it into a run's stop request.
std::atomic<bool> interruptPressed{false};

extern "C" void OnInterrupt(int) {
  interruptPressed.store(true);
}

class SignalInterrupts final : public orv::cli::InterruptSource {
 public:
  void Watch() override { std::signal(SIGINT, OnInterrupt); }
  bool Requested() const override { return interruptPressed.load(); }
};

}  // namespace

int main(int argc, char** argv) {
  SignalInterrupts interrupts;
  return orv::cli::RunOrvload(argc, argv, interrupts);
}
