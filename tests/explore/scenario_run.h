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

// The invariants, by letter:
//  (a) "Loading done!" only for a unit that holds the file byte for byte,
//      unless the scenario turned the read-back off; 346 only while the unit
//      is partly programmed
//  (b) every run ends within the waits of its sequence (orv_explore)
//  (c) the controls come back; after a load the line is at 1200 baud with
//      DTR and RTS off, after identification as the configuration pages
//      need it (9600 baud, DTR off, RTS on while the unit answers)
//  (d) a counter moves only to a number the unit took, past none but the
//      no-number mark; a load renumbers only a unit that has no number
//  (e) the process never dies (orv_explore)
//  (f) the settings file reads whole
//  (g) after a confirmed Stop at most the block under way goes out
//  (h) a failed read-back names the byte the unit holds and the one it was given
struct RunReport {
  // Each broken invariant, led by its letter: "(a) ...".
  std::vector<std::string> broken;
  // What would break an invariant but for a choice of the scenario's own
  // (the read-back turned off) or a known finding left to other work (a
  // read-back whose both reads the line damaged): told, not counted, each
  // with its reason.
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
