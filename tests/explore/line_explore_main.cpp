// orv_explore_line: runs a range of seeds, each one production-line scenario
// (orvload on 2 to 8 ports at once, sometimes beside a second orvload on the
// same settings) on the virtual clock, and reports every seed that broke an
// invariant with the command that replays it.
//
//   orv_explore_line --seeds N [--first S] [--jobs J] [--verbose]
//
// Each job is a process of its own that runs every J-th seed, so a crash or
// a hang ends only that process: the seed it was running is reported and a
// new process goes on with the next.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "line_run.h"
#include "line_scenario.h"

namespace {

using orv::explore::Describe;
using orv::explore::PickLineScenario;

// A scenario runs in a second or two; one still running after this much
// wall time waits for something outside simulated time.
constexpr unsigned kWallLimitSeconds = 300;

struct Args {
  std::uint64_t first = 1;
  std::uint64_t seeds = 0;
  unsigned jobs = 1;
  bool verbose = false;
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

// A job: the seeds from `from` on in steps of `step`, below `end`. Tells the
// parent "B seed" as each begins and "E seed broken allowed<TAB>what broke"
// as it ends.
[[noreturn]] void Job(int fd, std::uint64_t from, std::uint64_t step, std::uint64_t end,
                      bool verbose) {
  for (std::uint64_t seed = from; seed < end; seed += step) {
    WriteLine(fd, "B " + std::to_string(seed));
    ::alarm(kWallLimitSeconds);
    const auto scenario = PickLineScenario(seed);
    if (verbose) std::cout << "seed " << seed << ": " << Describe(scenario) << "\n";
    orv::explore::LineRunOptions options;
    options.verbose = verbose ? &std::cout : nullptr;
    options.onHang = [fd, seed, verbose](std::string_view why) {
      const std::string what = "(i) hung: " + std::string(why);
      if (verbose) std::cout << what << std::endl;
      WriteLine(fd, "E " + std::to_string(seed) + " 1 0\t" + what);
      ::_exit(0);
    };
    const auto report = orv::explore::RunLineScenario(scenario, options);
    ::alarm(0);
    std::string broken;
    for (const auto& b : report.broken) broken += (broken.empty() ? "" : "; ") + b;
    WriteLine(fd, "E " + std::to_string(seed) + " " + std::to_string(report.broken.size()) + " " +
                      std::to_string(report.allowed.size()) + "\t" + broken);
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

bool Spawn(JobState& job, std::uint64_t step, std::uint64_t end, bool verbose) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  std::cout << std::flush;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(fds[0]);
    Job(fds[1], job.next, step, end, verbose);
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
      return "(i) no end after " + std::to_string(kWallLimitSeconds) + " s of wall time";
    return std::string("(e) the process died: ") + strsignal(sig);
  }
  return "the process ended with status " + std::to_string(WEXITSTATUS(status)) +
         " inside the scenario";
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!Parse(argc, argv, args)) {
    std::cerr << "usage: orv_explore_line --seeds N [--first S] [--jobs J] [--verbose]\n";
    return 2;
  }
  // Every scenario's settings are written with fsync at every change: in
  // memory that costs nothing.
  if (!std::getenv("TMPDIR") && ::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
  const std::uint64_t end = args.first + args.seeds;
  const unsigned jobs = static_cast<unsigned>(std::min<std::uint64_t>(args.jobs, args.seeds));
  const auto started = orv::SteadyClock().Now();

  std::map<std::uint64_t, std::string> broken;
  std::uint64_t finished = 0, allowed = 0, ports = 0;
  std::vector<JobState> states(jobs);
  for (unsigned k = 0; k < jobs; ++k) {
    states[k].next = args.first + k;
    if (!Spawn(states[k], jobs, end, args.verbose)) {
      std::perror("orv_explore_line");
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
    const auto scenario = PickLineScenario(seed);
    ports += scenario.ports.size() + scenario.otherProcess.size();
    const auto tab = line.find('\t');
    char* rest = nullptr;
    const std::uint64_t count = std::strtoull(line.c_str() + line.find(' ', 2) + 1, &rest, 10);
    if (std::strtoull(rest, nullptr, 10) > 0) ++allowed;
    if (count > 0) broken[seed] = tab == std::string::npos ? "?" : line.substr(tab + 1);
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
      if (job.running) {
        broken[*job.running] = HowItEnded(status);
        ++finished;
        job.next = *job.running + jobs;
      }
      if (job.next < end && Spawn(job, jobs, end, args.verbose)) continue;
      --alive;
    }
  }

  for (const auto& [seed, what] : broken) {
    std::cout << "seed " << seed << ": " << Describe(PickLineScenario(seed)) << " | broke: " << what
              << " | replay: build/bin/orv_explore_line --first " << seed
              << " --seeds 1 --verbose\n";
  }
  const double seconds = std::chrono::duration<double>(orv::SteadyClock().Now() - started).count();
  std::printf("%.2f scenarios/s (%.1f s of wall time, %u jobs)\n",
              seconds > 0 ? finished / seconds : 0.0, seconds, jobs);
  if (allowed > 0)
    std::printf("%llu ended as their own choice allows (the read-back off; --verbose names it)\n",
                static_cast<unsigned long long>(allowed));
  std::printf("%llu scenarios of %llu ports in all, %zu broke an invariant\n",
              static_cast<unsigned long long>(finished), static_cast<unsigned long long>(ports),
              broken.size());
  return broken.empty() ? 0 : 1;
}
