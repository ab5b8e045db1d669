// Whole load runs of the 7808-byte delegate image on simulated units: a
// bootstrap load with each boot-loader and a direct load into a central
// unit. For each it prints the wall time of the run and of its programming
// phase, and the phase's bound: its bytes on the wire at their baud rate
// plus the EEPROM write cycles the unit needs.
//
//   bench_load_runs [bootstrap-small|bootstrap-large|direct]...
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bench/load_bench_support.h"
#include "core/firmware_file.h"
#include "core/language_library.h"
#include "core/posix/reg_file_store.h"
#include "loader/boot_loader.h"
#include "sequences/load_context.h"
#include "serial/port_backends.h"
#include "sim/port_sim.h"
#include "sim/realtime_unit.h"
#include "sim/unit_firmware.h"

namespace {

using namespace orv;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// The agreeing operator, timing the programming phase.
class BenchHost : public bench::AgreeingOperator {
 public:
  void OnPhase(LoadPhase phase) override {
    const auto now = Clock::now();
    if (in_programming) {
      programming_end = now;
      cycles += write_cycles();
    }
    in_programming = phase == LoadPhase::Programming;
    if (in_programming) {
      programming_start = now;
      cycles -= write_cycles();
    }
  }

  // The unit's EEPROM write cycles so far.
  std::function<std::uint64_t()> write_cycles;
  std::uint64_t cycles = 0;  // those of the programming phase

  std::atomic<bool> in_programming{false};
  Clock::time_point programming_start, programming_end;
};

struct RunKind {
  const char* name;
  const char* unit;
  bool direct;
  std::uint16_t loader_size;
};

struct Figures {
  double run_s = 0, programming_s = 0, wire_s = 0, cycles_s = 0;
  unsigned cycles = 0;
  double write_cycle_ms = 0;
  bool ok = false;
};

Figures RunOnce(const RunKind& kind, const std::filesystem::path& dir, const LanguageLibrary& texts,
                const FirmwareImage& image) {
  Figures f;
  auto opened = sim::RealTimeUnit::Open(kind.unit);
  if (!opened.ok()) {
    std::fprintf(stderr, "%s: %s\n", kind.unit, opened.error().message.c_str());
    return f;
  }
  std::shared_ptr<sim::RealTimeUnit> unit = std::move(opened).value();
  auto store = OpenSettingsFile(dir / (std::string(kind.name) + ".reg"));
  if (!store.ok()) return f;
  auto settings = std::move(store).value();

  BenchHost host;
  // Every byte of the programming phase, in both directions, at its speed.
  std::mutex wire_mutex;
  double wire_s = 0;
  host.write_cycles = [&unit] {
    std::uint64_t n = 0;
    unit->Control([&](sim::SimUnit& u, sim::SimTime) { n = u.eeprom().write_cycles(); });
    return n;
  };
  unit->Control([&](sim::SimUnit& u, sim::SimTime) {
    f.write_cycle_ms = std::chrono::duration<double, std::milli>(u.eeprom().write_cycle()).count();
    u.SetLog([&](const sim::WireRecord& r) {
      if (!host.in_programming) return;
      std::lock_guard lock(wire_mutex);
      wire_s += 10.0 / r.baud;
    });
  });
  serial::RegisterPortBackend({"benchunit:", "the unit of this run", [unit](std::string_view) {
                                 return serial::PortOpenResult{sim::MakeSimPort(unit), {}};
                               }});
  serial::SerialOptions options;
  options.port_names = [](std::string_view) -> std::optional<std::string> { return "benchunit:"; };
  serial::serialcomm worker(options);
  if (!worker.EnsurePortOpen(9)) return f;
  serial::ReplyBuffer reply;
  RunState run;
  run.target = kind.direct ? LoadTarget::Central : LoadTarget::Delegate;
  LoadContext c{worker,
                reply,
                texts,
                *settings,
                host,
                run,
                image,
                kind.loader_size,
                true,
                true,
                *FindBootLoaderResource(kSmallLoaderName),
                *FindBootLoaderResource(kLargeLoaderName)};

  const auto start = Clock::now();
  StartLoadButtonClick(c);
  f.run_s = Seconds(Clock::now() - start).count();
  f.programming_s = Seconds(host.programming_end - host.programming_start).count();
  f.ok = host.lastStatus == texts.FetchText(341, 256);
  {
    std::lock_guard lock(wire_mutex);
    f.wire_s = wire_s;
  }
  // As the device counted them: the small boot-loader programs byte by byte,
  // the large one a page per block; the central unit keeps a direct load in
  // its RAM and writes nothing while the blocks come in.
  unit->Control([](sim::SimUnit& u, sim::SimTime) { u.SetLog({}); });
  f.cycles = static_cast<unsigned>(host.cycles);
  f.cycles_s = f.cycles * f.write_cycle_ms / 1000.0;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<RunKind> kinds = {
      {"bootstrap-small", "sim:delegate,cpu=A1", false, kSmallLoaderSize},
      {"bootstrap-large", "sim:delegate,cpu=E1", false, kLargeLoaderSize},
      {"direct", "sim:central", true, kLargeLoaderSize},
  };
  std::vector<const RunKind*> chosen;
  for (int i = 1; i < argc; ++i)
    for (const auto& k : kinds)
      if (std::string_view(argv[i]) == k.name) chosen.push_back(&k);
  if (chosen.empty())
    for (const auto& k : kinds) chosen.push_back(&k);

  const auto dir =
      std::filesystem::temp_directory_path() / ("orv-load-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto inputs = bench::PrepareLoadInputs(dir, sim::kDelegateLoadLarge);
  if (!inputs) return 1;
  const auto& texts = inputs->texts;
  const FirmwareImage& image = inputs->image;

  std::printf("%-16s %8s %8s %8s %8s %11s %8s %6s\n", "run", "run s", "prog s", "wire s", "cycles",
              "cycle ms", "bound s", "ratio");
  int failures = 0;
  for (const RunKind* k : chosen) {
    const Figures f = RunOnce(*k, dir, *texts, image);
    const double bound = f.wire_s + f.cycles_s;
    std::printf("%-16s %8.2f %8.2f %8.2f %8u %11.1f %8.2f %6.2f%s\n", k->name, f.run_s,
                f.programming_s, f.wire_s, f.cycles, f.write_cycle_ms, bound,
                bound > 0 ? f.programming_s / bound : 0.0, f.ok ? "" : "  (run failed)");
    std::fflush(stdout);
    if (!f.ok) ++failures;
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return failures == 0 ? 0 : 1;
}
