#pragma once
// The real peers of a network port and the programs around them, for the
// tests and the benchmark that run them: ser2net sharing a terminal over
// RFC 2217 on a loopback port of its own, orv_unit holding a simulated unit
// on that terminal, and orvload run with an operator at its terminal who
// carries out each step a prompt asks for at the unit before answering it.
// All of them run on the wall clock. POSIX only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"

namespace orv::testing {

using namespace std::chrono_literals;

// A port on the loopback address that nobody listens on now.
inline std::uint16_t FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

// Whether something listens on the loopback port, read from the kernel's
// table so that no connection is made (ser2net serves one at a time).
inline bool Listening(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local.ends_with(wanted) && state == "0A") return true;  // 0A: LISTEN
  }
  return false;
}

// ser2net in the foreground with a configuration of its own: an RFC 2217
// accepter on a free loopback port over the given terminal, set up as
// docs/cli.md tells a technician to: small segments sent at once (nodelay)
// and the line's bytes handed on as they come (no chardelay).
class Ser2net {
 public:
  Ser2net(const std::string& program, const std::filesystem::path& folder,
          const std::string& terminal)
      : port_(FreeLoopbackPort()) {
    const auto config = folder / ("ser2net-" + std::to_string(port_) + ".yaml");
    std::ofstream(config) << "%YAML 1.1\n---\n"
                          << "connection: &unit\n"
                          << "    accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1," << port_
                          << "\n"
                          << "    enable: on\n"
                          << "    connector: serialdev," << terminal << ",9600n81,local\n"
                          << "    options:\n"
                          << "      chardelay: false\n";
    process_.emplace(std::vector<std::string>{program, "-n", "-c", config.string()},
                     ChildProcess::Options{{}, -1, true});
    // It says "Unable to start mdns" where the machine has none: harmless.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (process_->Running() && !Listening(port_) && std::chrono::steady_clock::now() < end)
      process_->Wait(20ms);
    ready_ = process_->Running() && Listening(port_);
  }
  ~Ser2net() { Stop(); }

  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  std::string name() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  std::string output() { return process_ ? process_->out() : std::string(); }

  // Gone at once, as a server machine that fails is.
  void Kill() {
    if (!process_) return;
    process_->Signal(SIGKILL);
    process_->Wait(10s);
  }
  void Stop() {
    if (!process_ || !process_->Running()) return;
    process_->Signal(SIGTERM);
    if (!process_->Wait(10s)) Kill();
  }

 private:
  std::uint16_t port_;
  std::optional<ChildProcess> process_;
  bool ready_ = false;
};

// orv_unit on a fresh terminal linked at `link`, with the operator's steps
// on its control channel.
class OrvUnit {
 public:
  OrvUnit(const std::string& program, const std::filesystem::path& link, const std::string& options)
      : process_({program, "--pty", link.string(), options}, {}) {
    // "line /dev/pts/N linked at LINK for sim:..."
    if (auto first = process_.ReadLine(20s); first && first->starts_with("line ")) {
      terminal_ = first->substr(5, first->find(' ', 5) - 5);
    }
  }
  ~OrvUnit() {
    process_.Write("quit\n");
    if (!process_.Wait(10s)) process_.Signal(SIGKILL);
  }

  bool ready() const { return !terminal_.empty(); }
  const std::string& terminal() const { return terminal_; }

  // "off", "on" (told once the firmware listens) or "select"; true once done.
  bool Step(const std::string& step) {
    process_.Write(step + "\n");
    while (auto line = process_.ReadLine(20s)) {
      if (*line == "done " + step) return true;
    }
    return false;
  }

 private:
  ChildProcess process_;
  std::string terminal_;
};

struct OrvloadRun {
  std::optional<int> status;  // nothing: it did not end within its limit and was killed
  std::vector<nlohmann::json> events;
  std::string errors;                // its standard error
  std::vector<std::string> prompts;  // the prompts' texts, in order
  std::chrono::duration<double> took{};
};

inline std::vector<nlohmann::json> EventsOf(const OrvloadRun& run, const std::string& kind) {
  std::vector<nlohmann::json> found;
  for (const auto& e : run.events)
    if (e.is_object() && e.value("event", "") == kind) found.push_back(e);
  return found;
}

// Runs orvload --json with its settings in `home`. With a unit, its standard
// input is a terminal at which the operator answers every prompt, having
// first done at the unit what the prompt asks; without one, standard input
// is empty (no terminal). onEvent sees each event line as it comes.
inline OrvloadRun RunOrvload(const std::string& orvload, const std::filesystem::path& home,
                             const std::vector<std::string>& arguments, OrvUnit* unit,
                             std::chrono::seconds limit,
                             const std::function<void(const nlohmann::json&)>& onEvent = {}) {
  OrvloadRun run;
  int master = -1, terminal = -1;
  if (unit) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master);
    ::unlockpt(master);
    terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    ::tcgetattr(terminal, &tio);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // the operator's typing is not read back
    ::tcsetattr(terminal, TCSANOW, &tio);
  } else {
    terminal = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  std::vector<std::string> argv{orvload, "--json"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto started = std::chrono::steady_clock::now();
  ChildProcess child(argv, {{"XDG_CONFIG_HOME=" + home.string()}, terminal, false});
  ::close(terminal);

  const auto type = [&](const std::string& answer) {
    const std::string line = answer + "\n";
    (void)!::write(master, line.data(), line.size());
  };
  std::size_t seen = 0;  // of standard error, up to the last prompt answered
  const auto end = started + limit;
  while (child.Running() && std::chrono::steady_clock::now() < end) {
    child.Wait(20ms);
    for (auto at = child.out().find('\n'); at != std::string::npos; at = child.out().find('\n')) {
      run.events.push_back(nlohmann::json::parse(child.out().substr(0, at), nullptr, false));
      child.out().erase(0, at + 1);
      if (onEvent) onEvent(run.events.back());
    }
    const std::string& err = child.err();
    if (!unit || !err.ends_with("> ")) continue;
    const auto bracket = err.rfind("  [");
    if (bracket == std::string::npos || bracket < seen) continue;
    const std::string text = err.substr(seen, bracket - seen);
    const std::string choices = err.substr(bracket);
    seen = err.size();
    run.prompts.push_back(text);
    // What the prompt asks for at the unit, before it is answered.
    if (text.find("Turn off the Central Unit power") != std::string::npos) {
      unit->Step("off");
    } else if (text.find("keeping the") != std::string::npos) {
      unit->Step("select");
    } else if (text.find("Loading done! Turn the Central Unit power off") != std::string::npos) {
      unit->Step("off");
      std::this_thread::sleep_for(200ms);  // as long as the simulated unit's own port waits
      unit->Step("on");
    }
    type(choices.find("[OK") != std::string::npos ? "ok" : "yes");
  }
  if (child.Running()) child.Signal(SIGKILL);
  run.status = child.Wait(10s);
  if (std::chrono::steady_clock::now() >= end) run.status.reset();
  run.took = std::chrono::steady_clock::now() - started;
  for (auto at = child.out().find('\n'); at != std::string::npos; at = child.out().find('\n')) {
    run.events.push_back(nlohmann::json::parse(child.out().substr(0, at), nullptr, false));
    child.out().erase(0, at + 1);
  }
  run.errors = child.err();
  if (master >= 0) ::close(master);
  return run;
}

// The bytes on a simulated unit's line, from its wire log (log=FILE): per
// direction, each byte with its rate, in order; the times are left out.
struct WireTraffic {
  std::vector<std::pair<int, std::uint32_t>> to_unit, to_host;
  bool operator==(const WireTraffic&) const = default;
};

inline WireTraffic ReadWireLog(const std::filesystem::path& file) {
  WireTraffic traffic;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string time, unit, direction, byte;
    std::uint32_t baud = 0;
    fields >> time >> unit >> direction >> byte >> baud;
    if (line.find("dropped") != std::string::npos) continue;
    auto& side = direction == "host>unit" ? traffic.to_unit : traffic.to_host;
    side.emplace_back(std::stoi(byte, nullptr, 16), baud);
  }
  return traffic;
}

}  // namespace orv::testing
