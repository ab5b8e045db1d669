#pragma once
// What both scenario explorers share: the command line of a seed range, and
// the running of it over processes of their own. Each job runs every J-th
// seed, so a crash or a hang ends only that job: the seed it was running is
// reported and a new job goes on with the next.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::explore {

struct SeedRange {
  std::uint64_t first = 1;
  std::uint64_t seeds = 0;
  unsigned jobs = 1;
  bool verbose = false;
};

// Reads --seeds N [--first S] [--jobs J] [--verbose]; `other` is offered
// every other argument and says whether it took it. False when the command
// line cannot be used.
bool ParseSeedRange(int argc, char** argv, SeedRange& range,
                    const std::function<bool(std::string_view)>& other = {});

// What one seed's scenario found.
struct SeedFindings {
  std::vector<std::string> broken;   // each invariant broken, said in full
  std::vector<std::string> allowed;  // what was let pass, each ending in "[reason]"
};

// Called with what a hung scenario waits for; ends the job.
using HangReport = std::function<void(std::string_view why)>;

struct SeedExplorer {
  // The letters of the invariants that a hang and a crashed job break, as
  // the explorer's list names them, e.g. "(b)".
  std::string hangInvariant;
  std::string crashInvariant;
  // Runs one seed's scenario, in a job's process.
  std::function<SeedFindings(std::uint64_t seed, const HangReport& hung)> run;
  // Wraps each job's whole run of seeds, in its process (to give it a
  // QApplication, say); none: the run as it is.
  std::function<void(const std::function<void()>& seeds)> aroundJob;
};

struct SeedTotals {
  std::uint64_t finished = 0;
  std::map<std::uint64_t, std::string> broken;      // what each broken seed broke
  std::uint64_t allowed = 0;                        // scenarios that had anything let pass
  std::map<std::string, std::uint64_t> allowedFor;  // scenarios by reason let pass
  double seconds = 0;                               // of wall time
  unsigned jobs = 0;                                // that ran side by side
};

// Runs every seed of the range; nothing when a job cannot be started.
std::optional<SeedTotals> RunSeeds(const SeedRange& range, const SeedExplorer& explorer);

// The closing lines: each broken seed with `describe`'s account and the
// command that `replay` gives for it, the speed, what was let pass, and the
// count of scenarios and of those that broke an invariant.
void PrintSeedTotals(const SeedTotals& totals,
                     const std::function<std::string(std::uint64_t seed)>& describe,
                     const std::function<std::string(std::uint64_t seed)>& replay);

}  // namespace orv::explore
