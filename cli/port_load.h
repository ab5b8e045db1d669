#pragma once
// One port's load, from the opening of its port to its lines in the
// production record, and the loads of several ports at once, each on a
// thread and a serial worker of its own. A load on one port and a
// production line run the same steps.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/event_output.h"
#include "cli/global_options.h"
#include "cli/port_host.h"
#include "cli/session.h"
#include "core/firmware_file.h"
#include "sequences/load_setup.h"

namespace orv::cli {

// What every port's load shares besides the session: the same file, the
// same settings and choices, the same record files.
struct LoadPlan {
  const SharedSession& shared;
  const FirmwareImage& image;
  std::string fileName;     // as the record names it: without its folder
  ProgramSettings program;  // with --processor applied
  LoadChoices choices;
  const GlobalOptions& globals;  // --log
  serial::PortOpener openPort;   // none: the program's own ports
  // Each port's unit is read into a file in this folder before its load
  // writes anything; the load runs only once that file is whole.
  std::optional<std::filesystem::path> backupFolder{};
};

// How one port's load ended.
struct PortResult {
  std::string port;  // as the operator named it
  int code = 0;      // its exit status
  std::string text;  // the status line it ended with, or why it did not start
  LoadOutcome outcome;
  bool ran = false;  // the port opened and the load was not refused
};

// Loads the unit on one port on the calling thread. started is called once
// the port's worker exists (it takes part in the shared clock from then on).
PortResult LoadOnPort(const LoadPlan& plan, const PortChoice& port, PortHost& host,
                      const EventOutput& out, const std::function<void()>& started = {});

// One port of several: where it is, who answers for it, where its lines go.
struct PortRun {
  PortChoice port;
  PortHost* host = nullptr;
  const EventOutput* out = nullptr;
};

// Every port's load at once, one thread each. The threads join the shared
// clock in the order given, so a run on a virtual clock is the same every
// time. Returns when all have ended, in the order given.
// ended hears of each port as it ends, on that port's thread.
std::vector<PortResult> LoadAtOnce(
    const LoadPlan& plan, std::span<const PortRun> runs,
    const std::function<void(std::size_t index, const PortResult&)>& ended = {});

}  // namespace orv::cli
