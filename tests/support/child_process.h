#pragma once
// A program the test starts and talks to: its standard streams on pipes (or
// on a descriptor the test chooses), its output read without blocking, and
// its end waited for within a limit. POSIX only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace orv::testing {

class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> environment;  // NAME=VALUE added to the test's own
    int stdin_fd = -1;                     // -1: a pipe the test writes to
    bool stderr_to_stdout = false;
  };

  ChildProcess(const std::vector<std::string>& argv, const Options& options) {
    int in[2] = {-1, -1}, out[2], err[2];
    if (options.stdin_fd < 0 && ::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, options.stdin_fd >= 0 ? options.stdin_fd : in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, options.stderr_to_stdout ? out[1] : err[1], 2);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const auto& e : options.environment) env.push_back(e);
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& a : argCopy) args.push_back(a.data());
    args.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);

    if (in[0] >= 0) ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
    ::fcntl(stdout_, F_SETFL, O_NONBLOCK);
    ::fcntl(stderr_, F_SETFL, O_NONBLOCK);
  }
  ~ChildProcess() {
    if (Running()) {
      Signal(SIGKILL);
      Wait(std::chrono::seconds(10));
    }
    for (int fd : {stdin_, stdout_, stderr_})
      if (fd >= 0) ::close(fd);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool Running() const { return pid_ > 0 && !status_; }

  void Write(const std::string& text) {
    if (stdin_ >= 0) (void)!::write(stdin_, text.data(), text.size());
  }
  void CloseInput() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  void Signal(int signal) {
    if (Running()) ::kill(pid_, signal);
  }

  // Waits up to `limit` for output on standard output or standard error and
  // reads what there is; false once both have ended.
  bool Pump(std::chrono::milliseconds limit) {
    pollfd p[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
    if (stdout_ < 0 && stderr_ < 0) return false;
    ::poll(p, 2, static_cast<int>(limit.count()));
    Drain(stdout_, out_);
    Drain(stderr_, err_);
    return stdout_ >= 0 || stderr_ >= 0;
  }
  std::string& out() { return out_; }
  std::string& err() { return err_; }

  // The next whole line of standard output, waiting up to `limit`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const auto at = out_.find('\n'); at != std::string::npos) {
        std::string line = out_.substr(0, at);
        out_.erase(0, at + 1);
        return line;
      }
      if (std::chrono::steady_clock::now() >= end || !Pump(std::chrono::milliseconds(20)))
        return std::nullopt;
    }
  }

  // The exit status once it has ended within `limit`; nothing if it has not.
  std::optional<int> Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int raw = 0;
      const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      if (done < 0 || std::chrono::steady_clock::now() >= end) break;
      Pump(std::chrono::milliseconds(10));
    }
    // What it wrote before it ended is still in the pipes.
    const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (status_ && Pump(std::chrono::milliseconds(10)) &&
           std::chrono::steady_clock::now() < drained) {
    }
    return status_;
  }

 private:
  static void Drain(int& fd, std::string& into) {
    if (fd < 0) return;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) {  // the writer has gone
        ::close(fd);
        fd = -1;
      }
      return;
    }
  }

  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
  std::string out_, err_;
  std::optional<int> status_;
};

}  // namespace orv::testing
