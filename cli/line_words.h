#pragma once
// The words of a production line's table and summary, in one place, so
// that they can come from the language library like the run's own texts.
#include <string_view>

namespace orv::cli {

struct LineWords {
  // The table's columns.
  std::string_view port = "PORT";
  std::string_view unit = "UNIT";
  std::string_view serial = "SERIAL";
  std::string_view phase = "PHASE";
  std::string_view percent = "%";
  std::string_view rate = "BYTES/S";
  std::string_view outcome = "OUTCOME";
  std::string_view waiting = "waiting";  // a port whose run has not started
  // The summary: "16 ports:", then one line per outcome, "  14  Loading done! (0)".
  std::string_view portsHeading = "ports:";
  std::string_view retryHeading = "To load the ports that did not end done again:";
  std::string_view worstCode = "Exit status, the worst of the ports' codes:";
  // Ctrl-C, said once for all ports.
  std::string_view stopping = "orvload: stopping every port at its next check";
};

inline constexpr LineWords kLineWords{};

}  // namespace orv::cli
