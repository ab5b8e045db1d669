// orv_explore_line: runs a range of seeds, each one production-line scenario
// (orvload on 2 to 8 ports at once, sometimes beside a second orvload on the
// same settings) on the virtual clock, and reports every seed that broke an
// invariant with the command that replays it.
//
//   orv_explore_line --seeds N [--first S] [--jobs J] [--verbose]
#include <cstdio>
#include <iostream>
#include <string>

#include "line_run.h"
#include "line_scenario.h"
#include "seed_jobs.h"

int main(int argc, char** argv) {
  using namespace orv::explore;
  SeedRange range;
  if (!ParseSeedRange(argc, argv, range)) {
    std::cerr << "usage: orv_explore_line --seeds N [--first S] [--jobs J] [--verbose]\n";
    return 2;
  }
  SeedExplorer explorer;
  explorer.hangInvariant = "(i)";
  explorer.run = [&](std::uint64_t seed, const HangReport& hung) {
    const auto scenario = PickLineScenario(seed);
    if (range.verbose) std::cout << "seed " << seed << ": " << Describe(scenario) << "\n";
    LineRunOptions options;
    options.verbose = range.verbose ? &std::cout : nullptr;
    options.onHang = hung;
    const LineRunReport report = RunLineScenario(scenario, options);
    return SeedFindings{report.broken, report.allowed};
  };
  const auto totals = RunSeeds(range, explorer);
  if (!totals) {
    std::perror("orv_explore_line");
    return 2;
  }
  std::uint64_t ports = 0;
  for (std::uint64_t seed = range.first; seed < range.first + range.seeds; ++seed) {
    const auto scenario = PickLineScenario(seed);
    ports += scenario.ports.size() + scenario.otherProcess.size();
  }
  std::printf("%llu ports in all\n", static_cast<unsigned long long>(ports));
  PrintSeedTotals(
      *totals, [](std::uint64_t seed) { return Describe(PickLineScenario(seed)); },
      [](std::uint64_t seed) {
        return "build/bin/orv_explore_line --first " + std::to_string(seed) +
               " --seeds 1 --verbose";
      });
  return totals->broken.empty() ? 0 : 1;
}
