// Many loads in a row in one process, as the window does them on a service
// bench all day: one serial worker and one settings store for all of them,
// the port opened on a fresh simulated unit for each load. Every load must
// end as expected (Loading done!, and each bootstrap load gives the next
// serial number), and the process must not grow from load to load: its
// resident memory stays within a small tolerance of what it was after the
// first load, its threads and open descriptors stay as many.
//
//   bench_soak [--loads N]      (default 200, about 30 s each in simulated time)
//
// The loads keep a virtual clock: every wait of the sequences is kept in
// simulated time, and a load takes well under a second. Prints every load's
// simulated time, and the process's figures at the start, after the first
// load, in the middle and at the end. Exit 1 when a load ended otherwise or
// the process grew.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/load_bench_support.h"
#include "clock/virtual_clock.h"
#include "core/firmware_file.h"
#include "core/language_library.h"
#include "core/posix/reg_file_store.h"
#include "core/setting_names.h"
#include "core/whole_number_option.h"
#include "loader/boot_loader.h"
#include "sequences/load_context.h"
#include "sequences/text_ids.h"
#include "sim/program_ports.h"
#include "sim/unit_firmware.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORV_SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_SOAK_UNDER_ASAN 1
#endif
#endif

namespace {

using namespace orv;
using Seconds = std::chrono::duration<double>;

// Resident memory may grow this much past its size after the first load
// (allocator caches settle over the first loads).
constexpr long kRssToleranceKb = 4096;
constexpr int kPort = 9;

// The agreeing operator, keeping the number each unit left with.
class SoakHost : public bench::AgreeingOperator {
 public:
  explicit SoakHost(Clock& clock) : AgreeingOperator(clock) {}
  void OnSerialNumber(std::uint32_t, std::uint32_t final) override { finalSerial = final; }

  std::optional<std::uint32_t> finalSerial;
};

struct LoadKind {
  const char* name;
  const char* unit;  // shortened write cycles: the small boot-loader writes byte by byte
  LoadTarget target;
  std::uint16_t loaderSize;
};

constexpr LoadKind kKinds[] = {
    {"small-loader", "sim:delegate,cpu=A1,write-cycle-ms=1", LoadTarget::Delegate,
     kSmallLoaderSize},
    {"large-loader", "sim:delegate,cpu=E1,write-cycle-ms=1", LoadTarget::Delegate,
     kLargeLoaderSize},
    {"direct", "sim:central,version=1.09,write-cycle-ms=1", LoadTarget::Central, kLargeLoaderSize},
};

struct Figures {
  long rssKb = 0;
  long threads = 0;
  long descriptors = 0;
};

long CountEntries(const char* folder) {
  std::error_code ec;
  long n = 0;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

Figures Measure() {
  Figures f;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::strtol(line.c_str() + 6, nullptr, 10);
  f.threads = CountEntries("/proc/self/task");
  f.descriptors = CountEntries("/proc/self/fd") - 1;  // the listing's own
  return f;
}

void PrintFigures(const char* when, const Figures& f) {
  std::printf("%-18s %10ld %8ld %12ld\n", when, f.rssKb, f.threads, f.descriptors);
}

constexpr int kUsage = 2;

}  // namespace

int main(int argc, char** argv) {
  int loads = 200;
  CLI::App app{"bench_soak: many loads in a row in one process, watching for growth"};
  // A path may begin with '/' (CLI11 reads that as an option on Windows).
  app.allow_windows_style_options(false);
  app.add_option("--loads", loads, "how many loads")
      ->transform(orv::WholeNumber(1, 1'000'000))
      ->default_val(loads);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : kUsage;
  }

  const Figures atStart = Measure();
  const auto dir =
      std::filesystem::temp_directory_path() / ("orv-soak-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // 7424 bytes, the smallest image both loads take.
  auto inputs = bench::PrepareLoadInputs(dir, sim::kDelegateLoadSmall);
  if (!inputs) return 1;
  const auto& texts = inputs->texts;
  const FirmwareImage& image = inputs->image;
  auto store = OpenSettingsFile(dir / "OrvLoader.reg");
  if (!store.ok()) {
    std::fprintf(stderr, "settings: %s\n", store.error().message.c_str());
    return 1;
  }
  const auto settings = std::move(store).value();

  std::string unitName;  // the unit on the bench for the present load
  VirtualClock clock;
  serial::SerialOptions options;
  options.port_names = [&unitName](std::string_view) -> std::optional<std::string> {
    return unitName;
  };
  options.open_port = sim::OpenProgramPort;
  options.clock = &clock;
  const auto wallStart = std::chrono::steady_clock::now();
  int failures = 0;
  std::uint32_t nextSerial = kSerialCounterStartForLoadRun + 1;
  std::vector<Figures> samples;
  std::vector<double> seconds[std::size(kKinds)];
  {
    serial::serialcomm worker(options);
    serial::ReplyBuffer reply;
    std::printf("%5s %-14s %8s  %s\n", "load", "kind", "seconds", "outcome");
    for (int n = 1; n <= loads; ++n) {
      const std::size_t k = static_cast<std::size_t>(n - 1) % std::size(kKinds);
      const LoadKind& kind = kKinds[k];
      unitName = kind.unit;
      worker.ClosePort();
      if (!worker.EnsurePortOpen(kPort)) {
        std::fprintf(stderr, "load %d: the port did not open: %s\n", n,
                     worker.LastOpenError().message.c_str());
        return 1;
      }
      SoakHost host(clock);
      RunState run;
      run.target = kind.target;
      ExchangeGate gate;
      LoadContext c{{worker, reply, *texts, host, gate}, *settings, run, image,
                    ProgramBootLoader(kind.loaderSize),  true,      true};
      const auto started = clock.Now();
      const LoadOutcome outcome = RunLoad(c);
      const double took = Seconds(clock.Now() - started).count();
      seconds[k].push_back(took);

      bool expected = outcome.done();
      if (kind.target == LoadTarget::Delegate)
        expected = expected && host.finalSerial == nextSerial++;
      if (!expected) ++failures;
      std::printf("%5d %-14s %8.1f  %s%s\n", n, kind.name, took, host.lastStatus.c_str(),
                  expected ? "" : "  <- not the expected outcome");
      std::fflush(stdout);
      if (n == 1 || n == (loads + 1) / 2 || n == loads) samples.push_back(Measure());
    }
    worker.ClosePort();
  }
  const Figures atEnd = Measure();
  const double wall = Seconds(std::chrono::steady_clock::now() - wallStart).count();

  std::printf("\n%d loads in %.1f s of wall time (their times below are simulated)\n", loads, wall);
  std::printf("\n%-14s %6s %8s %8s %8s\n", "kind", "loads", "min s", "mean s", "max s");
  for (std::size_t k = 0; k < std::size(kKinds); ++k) {
    if (seconds[k].empty()) continue;
    double sum = 0;
    for (double s : seconds[k]) sum += s;
    std::printf("%-14s %6zu %8.1f %8.1f %8.1f\n", kKinds[k].name, seconds[k].size(),
                *std::min_element(seconds[k].begin(), seconds[k].end()),
                sum / static_cast<double>(seconds[k].size()),
                *std::max_element(seconds[k].begin(), seconds[k].end()));
  }
  std::printf("\n%-18s %10s %8s %12s\n", "", "VmRSS kB", "threads", "descriptors");
  PrintFigures("start", atStart);
  PrintFigures("after load 1", samples.front());
  if (samples.size() == 3) PrintFigures("middle", samples[1]);
  PrintFigures("end", samples.back());
  PrintFigures("worker ended", atEnd);

  const Figures& base = samples.front();
  bool grew = false;
  for (const Figures& f : samples) {
#ifndef ORV_SOAK_UNDER_ASAN
    grew |= f.rssKb > base.rssKb + kRssToleranceKb;
#endif
    grew |= f.threads != base.threads || f.descriptors != base.descriptors;
  }
  grew |= atEnd.threads != atStart.threads;
#ifdef ORV_SOAK_UNDER_ASAN
  std::printf("(AddressSanitizer holds freed memory back: LeakSanitizer checks memory)\n");
#endif
  std::printf("\n%d of %d loads ended otherwise than expected; the process %s\n", failures, loads,
              grew ? "GREW" : "kept its size");
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return failures == 0 && !grew ? 0 : 1;
}
