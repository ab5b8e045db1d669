// orv_explore: runs a range of seeds, each one whole scenario through the
// main window on the virtual clock, and reports every seed that broke an
// invariant with the command that replays it.
//
//   orv_explore --seeds N [--first S] [--jobs J] [--verbose] [--byte-positions]
//
// --byte-positions places the faults as the first explorer did, at host
// byte positions alone: the model that found the oldest kept seeds.
//
// Each job is a process of its own that runs every J-th seed, so a crash or
// a hang ends only that process: the seed it was running is reported and a
// new process goes on with the next.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "scenario.h"
#include "scenario_run.h"

namespace {

using orv::explore::Describe;
using orv::explore::PickScenario;

// A scenario runs in a fraction of a second; one still running after this
// much wall time waits for something outside simulated time.
constexpr unsigned kWallLimitSeconds = 300;

struct Args {
  std::uint64_t first = 1;
  std::uint64_t seeds = 0;
  unsigned jobs = 1;
  bool verbose = false;
  orv::explore::FaultModel model = orv::explore::FaultModel::Exchanges;
};

bool Parse(int argc, char** argv, Args& args) {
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
      args.seeds = n;
    } else if (a == "--first" && value(n)) {
      args.first = n;
    } else if (a == "--jobs" && value(n) && n > 0) {
      args.jobs = static_cast<unsigned>(n);
    } else if (a == "--verbose") {
      args.verbose = true;
    } else if (a == "--byte-positions") {
      args.model = orv::explore::FaultModel::BytePositions;
    } else {
      return false;
    }
  }
  return args.seeds > 0;
}

void WriteLine(int fd, const std::string& line) {
  const std::string whole = line + "\n";
  std::size_t done = 0;
  while (done < whole.size()) {
    const ssize_t n = ::write(fd, whole.data() + done, whole.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::filesystem::path JobFolder(pid_t job) {
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
  return base / ("orv_explore-job-" + std::to_string(job));
}

// A job: the seeds from `from` on in steps of `step`, below `end`. Tells the
// parent "B seed" as each begins and "E seed count<TAB>what broke" as it ends.
[[noreturn]] void Job(int fd, std::uint64_t from, std::uint64_t step, std::uint64_t end,
                      bool verbose, orv::explore::FaultModel model) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Scenario folders go into a folder of this job's, which the parent
  // removes when the job ends, also after a hang or a crash.
  const auto folder = JobFolder(::getpid());
  std::filesystem::create_directories(folder);
  qputenv("TMPDIR", QByteArray::fromStdString(folder.string()));
  int argc = 1;
  char name[] = "orv_explore";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  for (std::uint64_t seed = from; seed < end; seed += step) {
    WriteLine(fd, "B " + std::to_string(seed));
    ::alarm(kWallLimitSeconds);
    const auto scenario = PickScenario(seed, model);
    if (verbose) std::cout << "seed " << seed << ": " << Describe(scenario) << "\n";
    orv::explore::RunOptions options;
    options.verbose = verbose ? &std::cout : nullptr;
    options.onHang = [fd, seed, verbose](std::string_view why) {
      const std::string what = "(b) hung: " + std::string(why);
      if (verbose) std::cout << what << std::endl;
      WriteLine(fd, "E " + std::to_string(seed) + " 1 0\t" + what);
      ::_exit(0);
    };
    const auto report = orv::explore::RunScenario(scenario, options);
    ::alarm(0);
    std::string broken;
    for (const auto& b : report.broken) broken += (broken.empty() ? "" : "; ") + b;
    // The reasons of what was allowed, each once: the part in brackets.
    std::set<std::string> reasons;
    for (const auto& a : report.allowed) {
      const auto open = a.rfind('[');
      if (open != std::string::npos) reasons.insert(a.substr(open + 1, a.size() - open - 2));
    }
    std::string allowedWhy;
    for (const auto& r : reasons) allowedWhy += (allowedWhy.empty() ? "" : "|") + r;
    WriteLine(fd, "E " + std::to_string(seed) + " " + std::to_string(report.broken.size()) + " " +
                      std::to_string(report.allowed.size()) + "\t" + broken + "\t" + allowedWhy);
    if (verbose) std::cout << std::flush;
  }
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
           orv::explore::FaultModel model) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  std::cout << std::flush;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(fds[0]);
    Job(fds[1], job.next, step, end, verbose, model);
  }
  ::close(fds[1]);
  job.pid = pid;
  job.fd = fds[0];
  job.pending.clear();
  job.running.reset();
  return true;
}

std::string HowItEnded(int status) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (sig == SIGALRM)
      return "(b) no end after " + std::to_string(kWallLimitSeconds) + " s of wall time";
    return std::string("(e) the process died: ") + strsignal(sig);
  }
  return "(e) the process ended with status " + std::to_string(WEXITSTATUS(status)) +
         " inside the scenario";
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!Parse(argc, argv, args)) {
    std::cerr << "usage: orv_explore --seeds N [--first S] [--jobs J] [--verbose] "
                 "[--byte-positions]\n";
    return 2;
  }
  orv::explore::KeepScenarioFoldersInMemory();
  const std::uint64_t end = args.first + args.seeds;
  const unsigned jobs = static_cast<unsigned>(std::min<std::uint64_t>(args.jobs, args.seeds));
  const auto started = orv::SteadyClock().Now();

  std::map<std::uint64_t, std::string> broken;
  std::uint64_t finished = 0;
  // Scenarios whose own choice, or a known finding, allowed what would break
  // an invariant, in all and by reason.
  std::uint64_t allowed = 0;
  std::map<std::string, std::uint64_t> allowedFor;
  std::vector<JobState> states(jobs);
  for (unsigned k = 0; k < jobs; ++k) {
    states[k].next = args.first + k;
    if (!Spawn(states[k], jobs, end, args.verbose, args.model)) {
      std::perror("orv_explore");
      return 2;
    }
  }
  auto handleLine = [&](JobState& job, const std::string& line) {
    if (line.size() < 3) return;
    const std::uint64_t seed = std::strtoull(line.c_str() + 2, nullptr, 10);
    if (line[0] == 'B') {
      job.running = seed;
      return;
    }
    job.running.reset();
    job.next = seed + jobs;
    ++finished;
    const auto tab = line.find('\t');
    const auto secondTab = tab == std::string::npos ? tab : line.find('\t', tab + 1);
    char* rest = nullptr;
    const std::uint64_t count = std::strtoull(line.c_str() + line.find(' ', 2) + 1, &rest, 10);
    if (std::strtoull(rest, nullptr, 10) > 0) ++allowed;
    if (count > 0)
      broken[seed] = tab == std::string::npos ? "?" : line.substr(tab + 1, secondTab - tab - 1);
    if (secondTab != std::string::npos) {
      std::string why = line.substr(secondTab + 1);
      for (std::size_t from = 0; from < why.size();) {
        const auto bar = std::min(why.find('|', from), why.size());
        ++allowedFor[why.substr(from, bar - from)];
        from = bar + 1;
      }
    }
  };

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
          handleLine(job, job.pending.substr(0, nl));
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
        broken[*job.running] = HowItEnded(status);
        ++finished;
        job.next = *job.running + jobs;
      }
      if (job.next < end && Spawn(job, jobs, end, args.verbose, args.model)) continue;
      --alive;
    }
  }

  for (const auto& [seed, what] : broken) {
    const bool bytes = args.model == orv::explore::FaultModel::BytePositions;
    std::cout << "seed " << seed << ": " << Describe(PickScenario(seed, args.model))
              << " | broke: " << what << " | replay: build/bin/orv_explore --first " << seed
              << " --seeds 1 --verbose" << (bytes ? " --byte-positions" : "") << "\n";
  }
  const double seconds = std::chrono::duration<double>(orv::SteadyClock().Now() - started).count();
  std::printf("%.1f scenarios/s (%.1f s of wall time, %u jobs)\n",
              seconds > 0 ? finished / seconds : 0.0, seconds, jobs);
  if (allowed > 0)
    std::printf(
        "%llu ended as their own choice or a known finding allows (not counted; --verbose names "
        "it):\n",
        static_cast<unsigned long long>(allowed));
  for (const auto& [why, n] : allowedFor)
    std::printf("  %llu: %s\n", static_cast<unsigned long long>(n), why.c_str());
  std::printf("%llu scenarios, %zu broke an invariant\n", static_cast<unsigned long long>(finished),
              broken.size());
  return broken.empty() ? 0 : 1;
}
