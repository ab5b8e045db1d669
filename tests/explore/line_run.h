#pragma once
// Runs one production-line scenario through orvload's own load of several
// ports (the same code as `orvload load --port ... --port ...`), on the
// virtual clock, with a second orvload process on the same settings when the
// scenario has one, and checks the invariants a line must keep:
//
//   (a) no serial number is given to two units
//   (b) every counter ends at or above the highest number given
//   (c) no run waits on another port's unit: a port without faults ends at
//       the same simulated moment as it would alone
//   (d) a fault on one port never changes another port's outcome: a port
//       without faults ends as it would alone
//   (e) every number taken is in a unit or recorded as unused
//   (f) "Loading done!" only for a unit that holds the file
//   (g) one record line per port that got as far as its unit, with its port
//       and its code
//   (h) the settings file reads whole
//   (i) nothing hangs: every run ends within its own waits
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "line_scenario.h"

namespace orv::explore {

struct LineRunReport {
  std::vector<std::string> broken;  // each led by its invariant's letter
  // What would break an invariant but for the scenario's own choice (the
  // read-back off): told, not counted.
  std::vector<std::string> allowed;
  double simulatedSeconds = 0;
};

struct LineRunOptions {
  std::ostream* verbose = nullptr;  // each port's end and the checks; none: quiet
  // A run outlasted its waits in simulated time, or waits for what cannot
  // come. Called on whichever thread waited last; it must end the process.
  std::function<void(std::string_view why)> onHang;
};

LineRunReport RunLineScenario(const LineScenario& scenario, const LineRunOptions& options);

}  // namespace orv::explore
