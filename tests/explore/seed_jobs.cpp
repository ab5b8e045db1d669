#include "seed_jobs.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>

#include "clock/clock.h"

namespace orv::explore {
namespace {

// A scenario runs in a second or two at most; one still running after this
// much wall time waits for something outside simulated time.
constexpr unsigned kWallLimitSeconds = 300;

void WriteLine(int fd, const std::string& line) {
  const std::string whole = line + "\n";
  std::size_t done = 0;
  while (done < whole.size()) {
    const ssize_t n = ::write(fd, whole.data() + done, whole.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Each job's scenario folders go into a folder of its own, which the parent
// removes when the job ends, also after a hang or a crash.
std::filesystem::path JobFolder(pid_t job) {
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
  return base / ("orv_explore-job-" + std::to_string(job));
}

// The reasons let pass, each once: the part in brackets.
std::string AllowedReasons(const std::vector<std::string>& allowed) {
  std::set<std::string> reasons;
  for (const auto& a : allowed) {
    const auto open = a.rfind('[');
    if (open != std::string::npos) reasons.insert(a.substr(open + 1, a.size() - open - 2));
  }
  std::string joined;
  for (const auto& r : reasons) joined += (joined.empty() ? "" : "|") + r;
  return joined;
}

// A job: the seeds from `from` on in steps of `step`, below `end`. Tells the
// parent "B seed" as each begins and "E seed broken allowed<TAB>what
// broke<TAB>reasons let pass" as it ends.
[[noreturn]] void Job(int fd, std::uint64_t from, std::uint64_t step, std::uint64_t end,
                      bool verbose, const SeedExplorer& explorer) {
  const auto folder = JobFolder(::getpid());
  std::filesystem::create_directories(folder);
  ::setenv("TMPDIR", folder.c_str(), 1);
  const auto seeds = [&] {
    for (std::uint64_t seed = from; seed < end; seed += step) {
      WriteLine(fd, "B " + std::to_string(seed));
      ::alarm(kWallLimitSeconds);
      const HangReport hung = [&, seed](std::string_view why) {
        const std::string what = explorer.hangInvariant + " hung: " + std::string(why);
        if (verbose) std::cout << what << std::endl;
        WriteLine(fd, "E " + std::to_string(seed) + " 1 0\t" + what);
        ::_exit(0);
      };
      const SeedFindings found = explorer.run(seed, hung);
      ::alarm(0);
      std::string broken;
      for (const auto& b : found.broken) broken += (broken.empty() ? "" : "; ") + b;
      WriteLine(fd, "E " + std::to_string(seed) + " " + std::to_string(found.broken.size()) + " " +
                        std::to_string(found.allowed.size()) + "\t" + broken + "\t" +
                        AllowedReasons(found.allowed));
      if (verbose) std::cout << std::flush;
    }
  };
  if (explorer.aroundJob)
    explorer.aroundJob(seeds);
  else
    seeds();
  std::cout << std::flush;
  ::_exit(0);
}

struct JobState {
  pid_t pid = -1;
  int fd = -1;
  std::string pending;     // a line not yet whole
  std::uint64_t next = 0;  // the job's next seed to start
  std::optional<std::uint64_t> running;
};

bool Spawn(JobState& job, std::uint64_t step, std::uint64_t end, bool verbose,
           const SeedExplorer& explorer) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  std::cout << std::flush;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(fds[0]);
    Job(fds[1], job.next, step, end, verbose, explorer);
  }
  ::close(fds[1]);
  job.pid = pid;
  job.fd = fds[0];
  job.pending.clear();
  job.running.reset();
  return true;
}

std::string HowItEnded(int status, const SeedExplorer& explorer) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (sig == SIGALRM)
      return explorer.hangInvariant + " no end after " + std::to_string(kWallLimitSeconds) +
             " s of wall time";
    return explorer.crashInvariant + " the process died: " + strsignal(sig);
  }
  return explorer.crashInvariant + " the process ended with status " +
         std::to_string(WEXITSTATUS(status)) + " inside the scenario";
}

// One line from a job into the totals.
void Take(JobState& job, const std::string& line, unsigned jobs, SeedTotals& totals) {
  if (line.size() < 3) return;
  const std::uint64_t seed = std::strtoull(line.c_str() + 2, nullptr, 10);
  if (line[0] == 'B') {
    job.running = seed;
    return;
  }
  job.running.reset();
  job.next = seed + jobs;
  ++totals.finished;
  const auto tab = line.find('\t');
  const auto secondTab = tab == std::string::npos ? tab : line.find('\t', tab + 1);
  char* rest = nullptr;
  const std::uint64_t count = std::strtoull(line.c_str() + line.find(' ', 2) + 1, &rest, 10);
  if (std::strtoull(rest, nullptr, 10) > 0) ++totals.allowed;
  if (count > 0)
    totals.broken[seed] =
        tab == std::string::npos ? "?" : line.substr(tab + 1, secondTab - tab - 1);
  if (secondTab == std::string::npos) return;
  const std::string why = line.substr(secondTab + 1);
  for (std::size_t from = 0; from < why.size();) {
    const auto bar = std::min(why.find('|', from), why.size());
    ++totals.allowedFor[why.substr(from, bar - from)];
    from = bar + 1;
  }
}

}  // namespace

bool ParseSeedRange(int argc, char** argv, SeedRange& range,
                    const std::function<bool(std::string_view)>& other) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::uint64_t& out) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      out = std::strtoull(argv[++i], &end, 10);
      return end && *end == '\0';
    };
    std::uint64_t n = 0;
    if (a == "--seeds" && value(n)) {
      range.seeds = n;
    } else if (a == "--first" && value(n)) {
      range.first = n;
    } else if (a == "--jobs" && value(n) && n > 0) {
      range.jobs = static_cast<unsigned>(n);
    } else if (a == "--verbose") {
      range.verbose = true;
    } else if (!other || !other(a)) {
      return false;
    }
  }
  return range.seeds > 0;
}

std::optional<SeedTotals> RunSeeds(const SeedRange& range, const SeedExplorer& explorer) {
  // Every scenario's settings are written with fsync at every change: in
  // memory that costs nothing.
  if (!std::getenv("TMPDIR") && ::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
  const std::uint64_t end = range.first + range.seeds;
  const unsigned jobs = static_cast<unsigned>(std::min<std::uint64_t>(range.jobs, range.seeds));
  const auto started = SteadyClock().Now();

  SeedTotals totals;
  totals.jobs = jobs;
  std::vector<JobState> states(jobs);
  for (unsigned k = 0; k < jobs; ++k) {
    states[k].next = range.first + k;
    if (!Spawn(states[k], jobs, end, range.verbose, explorer)) return std::nullopt;
  }
  std::size_t alive = jobs;
  while (alive > 0) {
    std::vector<pollfd> fds;
    std::vector<JobState*> owners;
    for (auto& s : states) {
      if (s.fd < 0) continue;
      fds.push_back({s.fd, POLLIN, 0});
      owners.push_back(&s);
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      JobState& job = *owners[i];
      char buffer[4096];
      const ssize_t n = ::read(job.fd, buffer, sizeof buffer);
      if (n > 0) {
        job.pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = job.pending.find('\n')) != std::string::npos) {
          Take(job, job.pending.substr(0, nl), jobs, totals);
          job.pending.erase(0, nl + 1);
        }
        continue;
      }
      // The job's pipe closed: it finished, or died inside a scenario.
      ::close(job.fd);
      job.fd = -1;
      int status = 0;
      ::waitpid(job.pid, &status, 0);
      std::error_code ignored;
      std::filesystem::remove_all(JobFolder(job.pid), ignored);
      if (job.running) {
        totals.broken[*job.running] = HowItEnded(status, explorer);
        ++totals.finished;
        job.next = *job.running + jobs;
      }
      if (job.next < end && Spawn(job, jobs, end, range.verbose, explorer)) continue;
      --alive;
    }
  }
  totals.seconds = std::chrono::duration<double>(SteadyClock().Now() - started).count();
  return totals;
}

void PrintSeedTotals(const SeedTotals& totals,
                     const std::function<std::string(std::uint64_t seed)>& describe,
                     const std::function<std::string(std::uint64_t seed)>& replay) {
  for (const auto& [seed, what] : totals.broken) {
    std::cout << "seed " << seed << ": " << describe(seed) << " | broke: " << what
              << " | replay: " << replay(seed) << "\n";
  }
  std::cout << std::flush;
  std::printf("%.2f scenarios/s (%.1f s of wall time, %u jobs)\n",
              totals.seconds > 0 ? totals.finished / totals.seconds : 0.0, totals.seconds,
              totals.jobs);
  if (totals.allowed > 0)
    std::printf(
        "%llu ended as their own choice or a known finding allows (not counted; --verbose names "
        "it):\n",
        static_cast<unsigned long long>(totals.allowed));
  for (const auto& [why, n] : totals.allowedFor)
    std::printf("  %llu: %s\n", static_cast<unsigned long long>(n), why.c_str());
  std::printf("%llu scenarios, %zu broke an invariant\n",
              static_cast<unsigned long long>(totals.finished), totals.broken.size());
}

}  // namespace orv::explore
