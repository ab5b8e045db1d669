#pragma once
// The run host of one port's load, as orvload's loads all need it: it is
// told which run it serves, so that Ctrl-C can stop that run as a confirmed
// Stop does, and it knows whether a question went without an answer.
#include "cli/global_options.h"
#include "sequences/run_host.h"
#include "sequences/run_state.h"

namespace orv::cli {

class PortHost : public RunHost {
 public:
  PortHost(Clock& clock, const InterruptSource* interrupts)
      : RunHost(clock), interrupts_(interrupts) {}

  // The run this host serves from now on.
  void Serve(RunState& run) { run_ = &run; }
  // A question was answered Cancel or No because nobody could answer it.
  virtual bool refused() const = 0;

 protected:
  // Ctrl-C, once pressed, stops the run at its next check; true the first
  // time it does.
  bool StopOnInterrupt() {
    if (!run_ || !run_->LoadRunning || stopped_ || !interrupts_ || !interrupts_->Requested())
      return false;
    stopped_ = true;
    run_->Fail(LoadState::StoppedByUser);
    return true;
  }

 private:
  RunState* run_ = nullptr;
  const InterruptSource* interrupts_;
  bool stopped_ = false;
};

}  // namespace orv::cli
