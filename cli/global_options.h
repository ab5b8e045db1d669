#pragma once
// What one run of orvload hands to each of its commands: the options every
// subcommand shares and how Ctrl-C reaches the run. Nothing of it is
// process-wide, so several runs can share one process.
#include <string>

namespace orv::cli {

struct GlobalOptions {
  std::string port;  // COMn, a device path or a sim: name; empty: the ComPortUpd setting
  std::string lang;  // english or swedish; empty: the settings' choice
  bool json = false;
  std::string log;  // a second production record file
};

// How the operator's Ctrl-C reaches a run. The process's entry point turns
// the signal into a request; a test requests a stop itself.
class InterruptSource {
 public:
  virtual ~InterruptSource() = default;
  // From now on Ctrl-C asks the run to stop instead of ending the process.
  virtual void Watch() = 0;
  // Whether Ctrl-C has been pressed since Watch.
  virtual bool Requested() const = 0;
};

// One run of orvload: filled in by the root command's parser before any
// subcommand runs; the subcommand leaves its exit status here.
struct Invocation {
  GlobalOptions options;
  InterruptSource& interrupts;
  int exitStatus = 0;
};

}  // namespace orv::cli
