#pragma once
// Runs one scenario through the main window offscreen, over the real
// sequences and the real serial worker on the virtual clock, and checks the
// invariants every run must keep. Needs a QApplication.
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "scenario.h"

namespace orv::explore {

struct RunReport {
  // Each broken invariant, led by its letter: "(a) ...".
  std::vector<std::string> broken;
  // What would break an invariant but for a choice of the scenario's own
  // (the read-back turned off): told, not counted, each with its reason.
  std::vector<std::string> allowed;
  double simulatedSeconds = 0;
};

struct RunOptions {
  // Every step and the wire log go here; none: quiet.
  std::ostream* verbose = nullptr;
  // The operation outlasted every wait of its sequence in simulated time,
  // or the program waits for something that can never come. Called under
  // the clock's lock on whichever thread waited last; it must end the
  // process (the run cannot be taken back).
  std::function<void(std::string_view why)> onHang;
};

RunReport RunScenario(const Scenario& scenario, const RunOptions& options);

// Each scenario's settings file is written with fsync at every change; in
// memory (/dev/shm) that costs nothing, on a busy disk it costs most of the
// run. Points the temporary folders there unless TMPDIR is set.
void KeepScenarioFoldersInMemory();

}  // namespace orv::explore
