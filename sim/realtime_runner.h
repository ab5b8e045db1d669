#pragma once
// Runs a simulated unit on a thread of its own, in step with a clock (the
// steady one unless another is given) or as fast as the host can, and hands
// bytes between it and a host program safely across threads. The host side sees the line at its own
// baud rate, so a mismatch with the unit's SCI garbles the bytes as on a cable.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "clock/clock.h"
#include "sim/hc11/chip.h"
#include "sim/host_endpoint.h"

namespace orv::sim {

class RealTimeRunner {
 public:
  enum class Pace { real_time, free_running };

  // The runner drives `chip` and owns the host's end of its line; from
  // start() to stop() only the runner's thread touches the chip.
  explicit RealTimeRunner(hc11::Chip& chip, Pace pace = Pace::real_time, double host_baud = 1200.0,
                          Clock& clock = SteadyClock());
  ~RealTimeRunner();
  RealTimeRunner(const RealTimeRunner&) = delete;
  RealTimeRunner& operator=(const RealTimeRunner&) = delete;

  void start();
  void stop();

  // Host side, from any thread.
  void set_host_baud(double baud);
  void send(std::span<const std::uint8_t> bytes);
  // Characters received so far (with their error flags), removed from the queue.
  std::vector<LineByte> take_received();
  // Waits until at least one character is queued or `timeout` passes, in
  // real time: a thread taking part in a virtual clock lets it run on meanwhile.
  bool wait_received(std::chrono::milliseconds timeout);
  // Runs `fn` on the runner's thread between two steps and waits for it: the
  // way to look at or change the chip (or a board's devices) while it runs.
  void call(const std::function<void(hc11::Chip&)>& fn);
  SimTime sim_now();

 private:
  void run();

  hc11::Chip& chip_;
  const Pace pace_;
  Clock& clock_;
  HostEndpoint host_;

  std::mutex mutex_;
  std::condition_variable received_cv_;
  std::condition_variable call_done_cv_;
  // Bytes go on the wire at the rate the host had set when it sent them, even
  // if it changes the rate before the runner's thread takes them.
  struct Outgoing {
    double baud;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Outgoing> to_send_;
  double host_baud_;
  std::vector<LineByte> received_;
  const std::function<void(hc11::Chip&)>* call_ = nullptr;
  SimTime now_{0};
  bool running_ = false;
  std::thread thread_;
};

}  // namespace orv::sim
