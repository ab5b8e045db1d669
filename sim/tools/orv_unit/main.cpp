// orv_unit: a simulated unit on a pseudo-terminal, for the window and
// orvload to load and configure as they would a unit on a real serial port.
//
//   orv_unit --pty LINK [KIND[,key=value]...]
//
// KIND and the options are those of a `sim:` port name (sim/unit_options.h),
// e.g. "delegate,serial=2001", except that the cable is a null-modem cable
// unless one is named: a pseudo-terminal has no RTS or DTR to power the unit
// through a loader adapter. The unit follows the speed
// the host sets the terminal to. The operator's steps at the unit come in
// lines on standard input: "off" (power off), "on" (power on), "select"
// (power on holding SELECT: bootstrap mode), "quit". Each done step is told
// on standard output ("done off"), as is every speed the host sets
// ("speed 9600"). Runs until "quit", Ctrl-C or SIGTERM.
#include <poll.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <string>

#include "clock/clock.h"
#include "sim/realtime_unit.h"
#include "sim/terminal_unit.h"
#include "sim/tools/orv_unit/pty_line.h"
#include "sim/unit_options.h"

namespace {

using namespace orv;

// Between two looks at the terminal. A character at 9600 baud takes about a
// millisecond, so a byte waits no longer than one character time.
constexpr Clock::Instant kPass = std::chrono::milliseconds{1};

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void OnStop(int) {
  stopRequested = 1;
}

void Tell(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The operator's commands, a line at a time, from standard input.
class ControlChannel {
 public:
  // The complete lines typed since the last look; nothing once the input has ended.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (open_ && ::poll(&p, 1, 0) > 0) {
      char buffer[256];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) {
        open_ = false;  // the unit runs on without an operator
        break;
      }
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }

 private:
  bool open_ = true;
  std::string pending_;
};

int Run(const std::string& link, const std::string& unitOptions) {
  std::string name = unitOptions.starts_with(sim::kSimPrefix)
                         ? unitOptions
                         : std::string(sim::kSimPrefix) + unitOptions;
  if (name.find(",cable=") == std::string::npos) name += ",cable=null-modem";
  auto unit = sim::RealTimeUnit::Open(name, SteadyClock());
  if (!unit) {
    std::fprintf(stderr, "orv_unit: %s\n", unit.error().message.c_str());
    return 2;
  }
  auto line = unit_tool::PtyLine::Open(link);
  if (!line) {
    std::fprintf(stderr, "orv_unit: %s\n", line.error().message.c_str());
    return 1;
  }
  sim::TerminalUnit terminal(std::move(unit).value());
  std::signal(SIGINT, OnStop);
  std::signal(SIGTERM, OnStop);
  std::signal(SIGPIPE, SIG_IGN);

  Tell("line " + (*line)->terminal() + " linked at " + link + " for " + name);
  Tell("control: off, on, select, quit");
  ControlChannel control;
  std::uint32_t baud = (*line)->Speed().value_or(1200);
  bool startPending = false;
  while (!stopRequested) {
    if (const auto speed = (*line)->Speed(); speed && *speed != baud) {
      baud = *speed;
      Tell("speed " + std::to_string(baud));
    }
    if (const auto in = (*line)->Read(); !in.empty()) terminal.FromHost(in, baud);
    if (const auto out = terminal.ToHost(baud); !out.empty()) (*line)->Write(out);

    for (const std::string& command : control.Lines()) {
      if (command == "off") {
        terminal.PowerOff();
        startPending = false;
        Tell("done off");
      } else if (command == "on") {
        terminal.PowerOn();
        startPending = true;  // told once the firmware listens
      } else if (command == "select") {
        terminal.PowerOnHoldingSelect();
        startPending = false;
        Tell("done select");
      } else if (command == "quit") {
        stopRequested = 1;
      } else {
        Tell("? " + command + " (off, on, select, quit)");
      }
    }
    if (startPending && terminal.Started()) {
      startPending = false;
      Tell("done on");
    }
    SteadyClock().SleepFor(kPass);
  }
  Tell("stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"A simulated unit on a pseudo-terminal, reached like a unit on a serial port"};
  std::string link;
  std::string unitOptions = "delegate";
  app.add_option("--pty", link, "Where to link the terminal's name (the port to give the host)")
      ->required();
  app.add_option("unit", unitOptions,
                 "KIND[,key=value]...: the unit, as in a sim: port name (default: delegate)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return Run(link, unitOptions);
}
