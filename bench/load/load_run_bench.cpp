// Whole load runs of the 7808-byte delegate image on simulated units: a
// bootstrap load with each boot-loader, with and without the read-back, and
// a direct load into a central unit. For each it prints the time of the run
// and of its programming phase (simulated, as the unit and the sequence saw
// it), the phase's bound (its bytes on the wire at their baud rate plus the
// EEPROM write cycles the unit needs), the wall time the run took, and how
// many simulated seconds passed per wall second; then, for the loads that
// read back, the read-back's time beside its bound (the bytes the host sends
// in it, at 9600 baud), and the whole run beside the same run without it;
// then, for the reads of a unit into a file, the read phase beside its bound
// (the bytes sent and received in it, at 9600 baud) and beside the bytes
// sent alone. The runs keep a virtual clock unless --real is given.
//
// With --ports N it times orvload itself as a production line runs it: N
// simulated delegate units loaded at once by one orvload process, beside one
// unit alone, first on the real clock and then on the virtual one. It prints
// the wall time of each, their ratio and the CPU time per port, and checks
// that every unit ended "Loading done!" with a number of its own and a line
// in the production record.
//
//   bench_load_runs [--real] [bootstrap-small|bootstrap-large|direct|
//                             bootstrap-small-no-verify|bootstrap-large-no-verify|
//                             read-small|read-large]...
//   bench_load_runs --ports N
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/load_bench_support.h"
#include "clock/virtual_clock.h"
#include "core/firmware_file.h"
#include "core/language_library.h"
#include "core/posix/reg_file_store.h"
#include "loader/boot_loader.h"
#include "sequences/load_context.h"
#include "sequences/unit_read.h"
#include "sim/port_sim.h"
#include "sim/realtime_unit.h"
#include "sim/unit_firmware.h"

namespace {

using namespace orv;
using Seconds = std::chrono::duration<double>;

// The agreeing operator, timing the programming phase on the run's clock.
class BenchHost : public bench::AgreeingOperator {
 public:
  explicit BenchHost(Clock& clock) : AgreeingOperator(clock) {}

  void OnPhase(LoadPhase phase) override {
    const auto now = clock().Now();
    if (in_programming) {
      programming_end = now;
      cycles += write_cycles();
    }
    if (in_read_back) read_back_end = now;
    if (in_read) read_end = now;
    in_programming = phase == LoadPhase::Programming;
    in_read_back = phase == LoadPhase::ReadBack;
    in_read = phase == LoadPhase::Read;
    if (in_read) read_start = now;
    if (in_programming) {
      programming_start = now;
      cycles -= write_cycles();
    }
    if (in_read_back) read_back_start = now;
  }

  // The unit's EEPROM write cycles so far.
  std::function<std::uint64_t()> write_cycles;
  std::uint64_t cycles = 0;  // those of the programming phase

  std::atomic<bool> in_programming{false};
  std::atomic<bool> in_read_back{false};
  std::atomic<bool> in_read{false};
  Clock::Instant programming_start{}, programming_end{};
  Clock::Instant read_back_start{}, read_back_end{};
  Clock::Instant read_start{}, read_end{};
};

struct RunKind {
  const char* name;
  const char* unit;
  bool direct;
  std::uint16_t loader_size;
  bool verify = true;
  bool read = false;  // the unit read into a file, no load
};

struct Figures {
  double run_s = 0, wall_s = 0, programming_s = 0, wire_s = 0, cycles_s = 0;
  unsigned cycles = 0;
  double write_cycle_ms = 0;
  double read_back_s = 0, read_back_wire_s = 0;  // the bytes the host sends in it
  double read_s = 0, read_sent_s = 0, read_received_s = 0;
  unsigned read_bytes = 0;
  bool ok = false;
};

Figures RunOnce(const RunKind& kind, const std::filesystem::path& dir, const LanguageLibrary& texts,
                const FirmwareImage& image, Clock& clock) {
  Figures f;
  auto opened = sim::RealTimeUnit::Open(kind.unit, clock);
  if (!opened.ok()) {
    std::fprintf(stderr, "%s: %s\n", kind.unit, opened.error().message.c_str());
    return f;
  }
  std::shared_ptr<sim::RealTimeUnit> unit = std::move(opened).value();
  auto store = OpenSettingsFile(dir / (std::string(kind.name) + ".reg"));
  if (!store.ok()) return f;
  auto settings = std::move(store).value();

  BenchHost host(clock);
  // Every byte of the programming phase, in both directions, at its speed.
  std::mutex wire_mutex;
  double wire_s = 0, read_back_wire_s = 0, read_sent_s = 0, read_received_s = 0;
  host.write_cycles = [&unit] {
    std::uint64_t n = 0;
    unit->Control([&](sim::SimUnit& u, sim::SimTime) { n = u.eeprom().write_cycles(); });
    return n;
  };
  unit->Control([&](sim::SimUnit& u, sim::SimTime) {
    f.write_cycle_ms = std::chrono::duration<double, std::milli>(u.eeprom().write_cycle()).count();
    u.SetLog([&](const sim::WireRecord& r) {
      std::lock_guard lock(wire_mutex);
      if (host.in_programming) wire_s += 10.0 / r.baud;
      if (host.in_read_back && r.direction == sim::Direction::kToUnit)
        read_back_wire_s += 10.0 / r.baud;
      if (host.in_read)
        (r.direction == sim::Direction::kToUnit ? read_sent_s : read_received_s) += 10.0 / r.baud;
    });
  });
  serial::SerialOptions options;
  options.port_names = [](std::string_view) -> std::optional<std::string> { return "unit"; };
  options.open_port = [unit](std::string_view, Clock&) {
    return serial::PortOpenResult{sim::MakeSimPort(unit), {}};
  };
  options.clock = &clock;
  serial::serialcomm worker(options);
  if (!worker.EnsurePortOpen(9)) return f;
  serial::ReplyBuffer reply;
  RunState run;
  run.target = kind.direct ? LoadTarget::Central : LoadTarget::Delegate;
  ExchangeGate gate;
  LoadContext c{{worker, reply, texts, host, gate},  *settings, run,  image,
                ProgramBootLoader(kind.loader_size), true,      true, kind.verify};

  const auto wallStart = std::chrono::steady_clock::now();
  const auto start = clock.Now();
  UnitRead read;
  const LoadOutcome outcome =
      kind.read ? RunRead(c, dir / (std::string(kind.name) + ".BIN"), read) : RunLoad(c);
  f.read_bytes = static_cast<unsigned>(read.memory.size());
  f.read_s = Seconds(host.read_end - host.read_start).count();
  f.run_s = Seconds(clock.Now() - start).count();
  f.wall_s = Seconds(std::chrono::steady_clock::now() - wallStart).count();
  f.programming_s = Seconds(host.programming_end - host.programming_start).count();
  f.read_back_s = Seconds(host.read_back_end - host.read_back_start).count();
  f.ok = outcome.done();
  {
    std::lock_guard lock(wire_mutex);
    f.wire_s = wire_s;
    f.read_back_wire_s = read_back_wire_s;
    f.read_sent_s = read_sent_s;
    f.read_received_s = read_received_s;
  }
  // As the device counted them: the small boot-loader programs byte by byte,
  // the large one a page per block; the central unit keeps a direct load in
  // its RAM and writes nothing while the blocks come in.
  unit->Control([](sim::SimUnit& u, sim::SimTime) { u.SetLog({}); });
  f.cycles = static_cast<unsigned>(host.cycles);
  f.cycles_s = f.cycles * f.write_cycle_ms / 1000.0;
  return f;
}

// One orvload process's load of a production line.
struct LineFigures {
  double wall_s = 0, cpu_s = 0;
  int status = -1;
  std::size_t lines = 0, done = 0;
  std::set<long> numbers;
};

std::filesystem::path OrvloadNextToThis() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "orvload";
}

// orvload load on `ports` simulated units, with its own settings and record
// in folder, standard output and error to files there.
LineFigures RunLine(const std::filesystem::path& folder, const std::filesystem::path& firmware,
                    int ports, bool virtualClock) {
  LineFigures f;
  std::filesystem::create_directories(folder);
  std::vector<std::string> args = {
      OrvloadNextToThis().string(), "--json", "load", "--adapter", "--yes", firmware.string()};
  for (int i = 1; i <= ports; ++i) {
    args.push_back("--port");
    args.push_back("sim:delegate,id=" + std::to_string(i) + (virtualClock ? ",clock=virtual" : ""));
  }
  // The child must not write this process's buffered lines a second time.
  std::fflush(stdout);
  std::fflush(stderr);
  const auto wallStart = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    if (!std::freopen((folder / "events.jsonl").c_str(), "w", stdout) ||
        !std::freopen((folder / "errors.txt").c_str(), "w", stderr))
      ::_exit(126);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return f;
  f.wall_s = Seconds(std::chrono::steady_clock::now() - wallStart).count();
  f.cpu_s = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
            usage.ru_stime.tv_usec / 1e6;
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream record(folder / "Orvena" / "loads.jsonl");
  for (std::string line; std::getline(record, line);) {
    ++f.lines;
    const auto entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_discarded()) continue;
    if (entry.value("code", -1) == 0 && entry.value("outcome", "") == "Loading done!") ++f.done;
    if (entry.contains("serialAfter") && entry["serialAfter"].is_number())
      f.numbers.insert(entry["serialAfter"].get<long>());
  }
  return f;
}

int BenchLine(int ports, const std::filesystem::path& dir) {
  const auto firmware = dir / "delegate.BIN";
  if (!sim::WriteFirmwareFile(firmware.string(), sim::UnitKind::kDelegate, 210,
                              sim::kDelegateLoadLarge)
           .ok()) {
    std::fprintf(stderr, "cannot write %s\n", firmware.c_str());
    return 1;
  }
  std::printf("%d simulated delegate units at once against one alone, one orvload process each\n",
              ports);
  std::printf("%-8s %7s %9s %9s %7s %11s %11s  %s\n", "clock", "ports", "wall s", "alone s",
              "ratio", "cpu s/port", "cpu s alone", "checks");
  int failures = 0;
  for (const bool virtualClock : {false, true}) {
    const char* clock = virtualClock ? "virtual" : "real";
    const LineFigures alone =
        RunLine(dir / (std::string(clock) + "-alone"), firmware, 1, virtualClock);
    const LineFigures line =
        RunLine(dir / (std::string(clock) + "-line"), firmware, ports, virtualClock);
    const bool right = alone.status == 0 && line.status == 0 &&
                       line.done == static_cast<std::size_t>(ports) &&
                       line.lines == static_cast<std::size_t>(ports) &&
                       line.numbers.size() == static_cast<std::size_t>(ports);
    std::printf("%-8s %7d %9.2f %9.2f %7.3f %11.3f %11.3f  %s\n", clock, ports, line.wall_s,
                alone.wall_s, alone.wall_s > 0 ? line.wall_s / alone.wall_s : 0.0,
                line.cpu_s / ports, alone.cpu_s,
                right ? "every unit done, numbers all distinct, a record line each" : "FAILED");
    if (!right) {
      std::printf("  exit %d, %zu record lines, %zu done, %zu distinct numbers (alone: exit %d)\n",
                  line.status, line.lines, line.done, line.numbers.size(), alone.status);
      ++failures;
    }
    std::fflush(stdout);
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<RunKind> kinds = {
      {"bootstrap-small", "sim:delegate,cpu=A1", false, kSmallLoaderSize},
      {"bootstrap-large", "sim:delegate,cpu=E1", false, kLargeLoaderSize},
      {"direct", "sim:central", true, kLargeLoaderSize},
      {"bootstrap-small-no-verify", "sim:delegate,cpu=A1", false, kSmallLoaderSize, false},
      {"bootstrap-large-no-verify", "sim:delegate,cpu=E1", false, kLargeLoaderSize, false},
      {"read-small", "sim:delegate,cpu=A1", false, kSmallLoaderSize, true, true},
      {"read-large", "sim:delegate,cpu=E1", false, kLargeLoaderSize, true, true},
  };
  std::vector<std::string> names;
  for (const auto& k : kinds) names.push_back(k.name);
  bool real = false;
  std::vector<std::string> wanted;
  CLI::App app{"bench_load_runs: whole load runs on simulated units, timed"};
  // A path may begin with '/' (CLI11 reads that as an option on Windows).
  app.allow_windows_style_options(false);
  app.add_flag("--real", real, "keep the steady clock instead of a virtual one");
  int ports = 0;
  app.add_option("--ports", ports,
                 "orvload on N units at once against one alone, real and virtual clock")
      ->check(CLI::Range(1, 256));
  app.add_option("runs", wanted, "the runs to make (all when none is named)")
      ->check(CLI::IsMember(names));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  // In the order asked for; every name is one of the kinds (checked above).
  std::vector<const RunKind*> chosen;
  for (const auto& name : wanted)
    chosen.push_back(&*std::ranges::find(kinds, std::string_view(name), &RunKind::name));
  if (chosen.empty())
    for (const auto& k : kinds) chosen.push_back(&k);

  const auto dir =
      std::filesystem::temp_directory_path() / ("orv-load-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  if (ports > 0) {
    const int outcome = BenchLine(ports, dir);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return outcome;
  }
  auto inputs = bench::PrepareLoadInputs(dir, sim::kDelegateLoadLarge);
  if (!inputs) return 1;
  const auto& texts = inputs->texts;
  const FirmwareImage& image = inputs->image;

  std::printf("clock: %s\n", real ? "steady (real time)" : "virtual");
  std::printf("%-26s %8s %8s %8s %8s %11s %8s %6s %8s %9s\n", "run", "run s", "prog s", "wire s",
              "cycles", "cycle ms", "bound s", "ratio", "wall s", "sim/wall");
  int failures = 0;
  std::vector<std::pair<const RunKind*, Figures>> done;
  for (const RunKind* k : chosen) {
    VirtualClock virtualClock;
    Clock& clock = real ? SteadyClock() : virtualClock;
    const Figures f = RunOnce(*k, dir, *texts, image, clock);
    const double bound = f.wire_s + f.cycles_s;
    std::printf("%-26s %8.2f %8.2f %8.2f %8u %11.1f %8.2f %6.2f %8.3f %9.1f%s\n", k->name, f.run_s,
                f.programming_s, f.wire_s, f.cycles, f.write_cycle_ms, bound,
                bound > 0 ? f.programming_s / bound : 0.0, f.wall_s,
                f.wall_s > 0 ? f.run_s / f.wall_s : 0.0, f.ok ? "" : "  (run failed)");
    std::fflush(stdout);
    if (!f.ok) ++failures;
    done.emplace_back(k, f);
  }

  // The read-back beside the programming phase, and what it adds to the run.
  bool header = false;
  for (const auto& [k, f] : done) {
    if (k->direct || !k->verify || k->read) continue;
    if (!header) {
      std::printf("\n%-26s %8s %8s %8s %8s %8s %10s %8s\n", "read-back", "prog s", "bound s",
                  "verify s", "bound s", "ratio", "no-verify", "run/run");
      header = true;
    }
    const auto without = std::find_if(done.begin(), done.end(), [&](const auto& other) {
      return !other.first->direct && !other.first->verify &&
             other.first->loader_size == k->loader_size;
    });
    const double withoutRun = without != done.end() ? without->second.run_s : 0.0;
    std::printf("%-26s %8.2f %8.2f %8.2f %8.2f %8.2f %10.2f %8.2f\n", k->name, f.programming_s,
                f.wire_s + f.cycles_s, f.read_back_s, f.read_back_wire_s,
                f.read_back_wire_s > 0 ? f.read_back_s / f.read_back_wire_s : 0.0, withoutRun,
                withoutRun > 0 ? f.run_s / withoutRun : 0.0);
  }
  // The reads: every page is read until two reads agree, so the bound is
  // the bytes the read put on the wire, both ways, at 9600 baud; the host's
  // bytes alone are the part the replies overlap.
  header = false;
  for (const auto& [k, f] : done) {
    if (!k->read) continue;
    if (!header) {
      std::printf("\n%-26s %8s %8s %8s %8s %8s %8s %8s\n", "read", "bytes", "read s", "sent s",
                  "recv s", "bound s", "ratio", "to sent");
      header = true;
    }
    const double bound = f.read_sent_s + f.read_received_s;
    std::printf("%-26s %8u %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f\n", k->name, f.read_bytes, f.read_s,
                f.read_sent_s, f.read_received_s, bound, bound > 0 ? f.read_s / bound : 0.0,
                f.read_sent_s > 0 ? f.read_s / f.read_sent_s : 0.0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return failures == 0 ? 0 : 1;
}
