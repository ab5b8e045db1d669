// The serial worker's own CPU time per second of wall time, on an open port
// (a pseudo-terminal): idle, and while a continuous 9600-baud stream arrives.
// The worker polls every 10 ms by design and must stay below 1 % of one core.
//
//   serial_worker_bench [SECONDS]   (each measurement's span, default 5)
//
// Exit 1 when it cannot measure (bad arguments included), 2 over the limit.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/whole_number_option.h"
#include "serial/reply_buffer.h"
#include "serial/serialcomm.h"

namespace {

using namespace std::chrono_literals;

// The worker thread names itself "SerialComm"; its schedstat's first field
// is the CPU time it has used, in nanoseconds.
std::string WorkerTaskDir() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "SerialComm") return task.path().string();
  }
  return {};
}

long long CpuNanoseconds(const std::string& task) {
  std::ifstream stat(task + "/schedstat");
  long long ns = -1;
  stat >> ns;
  return ns;
}

// Counts bytes like the reply buffer would, without its cap.
struct Counter final : orv::serial::ReceiveSink {
  std::atomic<long> bytes{0};
  void ReceiveByte(std::uint8_t) override { bytes.fetch_add(1, std::memory_order_relaxed); }
};

double Measure(const std::string& task, std::chrono::seconds span) {
  const auto cpu0 = CpuNanoseconds(task);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(span);
  const auto cpu1 = CpuNanoseconds(task);
  const auto wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0);
  return 100.0 * static_cast<double>(cpu1 - cpu0) / wall.count();
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 5;
  CLI::App app{"serial_worker_bench: the serial worker's CPU time, idle and receiving"};
  // A path may begin with '/' (CLI11 reads that as an option on Windows).
  app.allow_windows_style_options(false);
  app.add_option("seconds", seconds, "the span of each measurement")
      ->transform(orv::WholeNumber(1, 3600))
      ->default_val(seconds);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 1;
  }
  const std::chrono::seconds span{seconds};
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("posix_openpt");
    return 1;
  }
  termios tio{};
  tcgetattr(master, &tio);
  cfmakeraw(&tio);
  tcsetattr(master, TCSANOW, &tio);

  orv::serial::serialcomm worker;
  Counter counter;
  if (!worker.OpenPortNamed(ptsname(master))) {
    std::fprintf(stderr, "%s\n", worker.LastOpenError().message.c_str());
    return 1;
  }
  worker.ResumeWorker();
  worker.OpenCommEvents(false);
  worker.SetLineSpeed(9600, false);
  worker.SetReceiveCallback(&counter);
  const auto task = WorkerTaskDir();
  if (task.empty()) {
    std::fprintf(stderr, "worker thread not found\n");
    return 1;
  }

  const double idle = Measure(task, span);

  // 9600 baud 8N1 is 960 bytes a second: 24 bytes every 25 ms.
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    std::uint8_t chunk[24];
    for (int i = 0; i < 24; ++i) chunk[i] = static_cast<std::uint8_t>(i);
    auto next = std::chrono::steady_clock::now();
    while (!stop.load()) {
      if (::write(master, chunk, sizeof chunk) < 0) break;
      next += 25ms;
      std::this_thread::sleep_until(next);
    }
  });
  const long before = counter.bytes.load();
  const auto t0 = std::chrono::steady_clock::now();
  const double streaming = Measure(task, span);
  const double streamed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long received = counter.bytes.load() - before;
  stop = true;
  feeder.join();

  std::printf("serial worker CPU, %% of one core (limit 1 %%)\n");
  std::printf("  idle on an open port:      %.3f %%\n", idle);
  std::printf("  receiving 9600 baud:       %.3f %%  (%.0f bytes/s delivered)\n", streaming,
              received / streamed);
  worker.ClosePort();
  ::close(master);
  return idle < 1.0 && streaming < 1.0 ? 0 : 2;
}
