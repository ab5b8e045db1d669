// orv_explore: runs a range of seeds, each one whole scenario through the
// main window on the virtual clock, and reports every seed that broke an
// invariant with the command that replays it.
//
//   orv_explore --seeds N [--first S] [--jobs J] [--verbose] [--byte-positions]
//
// --byte-positions places the faults as the first explorer did, at host
// byte positions alone: the model that found the oldest kept seeds.
#include <QApplication>
#include <cstdio>
#include <iostream>
#include <string>

#include "scenario.h"
#include "scenario_run.h"
#include "seed_jobs.h"

int main(int argc, char** argv) {
  using namespace orv::explore;
  SeedRange range;
  FaultModel model = FaultModel::Exchanges;
  const bool usable = ParseSeedRange(argc, argv, range, [&](std::string_view a) {
    if (a != "--byte-positions") return false;
    model = FaultModel::BytePositions;
    return true;
  });
  if (!usable) {
    std::cerr << "usage: orv_explore --seeds N [--first S] [--jobs J] [--verbose] "
                 "[--byte-positions]\n";
    return 2;
  }
  SeedExplorer explorer;
  explorer.hangInvariant = "(b)";
  explorer.crashInvariant = "(e)";
  explorer.aroundJob = [](const std::function<void()>& seeds) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char name[] = "orv_explore";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    seeds();
  };
  explorer.run = [&](std::uint64_t seed, const HangReport& hung) {
    const auto scenario = PickScenario(seed, model);
    if (range.verbose) std::cout << "seed " << seed << ": " << Describe(scenario) << "\n";
    RunOptions options;
    options.verbose = range.verbose ? &std::cout : nullptr;
    options.onHang = hung;
    const RunReport report = RunScenario(scenario, options);
    return SeedFindings{report.broken, report.allowed};
  };
  const auto totals = RunSeeds(range, explorer);
  if (!totals) {
    std::perror("orv_explore");
    return 2;
  }
  PrintSeedTotals(
      *totals, [&](std::uint64_t seed) { return Describe(PickScenario(seed, model)); },
      [&](std::uint64_t seed) {
        return "build/bin/orv_explore --first " + std::to_string(seed) + " --seeds 1 --verbose" +
               (model == FaultModel::BytePositions ? " --byte-positions" : "");
      });
  return totals->broken.empty() ? 0 : 1;
}
