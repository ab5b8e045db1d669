#include "sim/realtime_runner.h"

#include <utility>

namespace orv::sim {
namespace {

// The runner catches up with its clock in slices this long; far below a
// character time at 9600 baud, so replies come as promptly as from a unit.
constexpr std::chrono::microseconds kSlice{250};
// After a stall (a debugger, a loaded machine) the unit does not race to
// catch up by more than this at once.
constexpr std::chrono::milliseconds kMaxCatchUp{50};
constexpr SimTime kFreeRunSlice = std::chrono::milliseconds{1};

}  // namespace

RealTimeRunner::RealTimeRunner(hc11::Chip& chip, Pace pace, double host_baud, Clock& clock)
    : chip_(chip), pace_(pace), clock_(clock), host_(host_baud), host_baud_(host_baud) {
  host_.connect(&chip_);
  chip_.connect_tx(&host_);
}

RealTimeRunner::~RealTimeRunner() {
  stop();
  chip_.connect_tx(nullptr);
}

void RealTimeRunner::start() {
  std::lock_guard lock(mutex_);
  if (running_) return;
  running_ = true;
  now_ = chip_.now();
  // Paced by its clock, the runner's thread takes part in it: a virtual
  // clock then runs it slice by slice in turn with the host's threads.
  // Running free, it never waits on the clock.
  const bool paced = pace_ == Pace::real_time;
  if (paced) clock_.Reserve();
  thread_ = std::thread([this, paced] {
    if (paced) clock_.Claim();
    run();
    if (paced) clock_.Leave();
  });
}

void RealTimeRunner::stop() {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
  }
  call_done_cv_.notify_all();
  clock_.Outside([this] { thread_.join(); });
}

void RealTimeRunner::set_host_baud(double baud) {
  std::lock_guard lock(mutex_);
  host_baud_ = baud;
}

void RealTimeRunner::send(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (to_send_.empty() || to_send_.back().baud != host_baud_) to_send_.push_back({host_baud_, {}});
  to_send_.back().bytes.insert(to_send_.back().bytes.end(), bytes.begin(), bytes.end());
}

std::vector<LineByte> RealTimeRunner::take_received() {
  std::lock_guard lock(mutex_);
  return std::exchange(received_, {});
}

bool RealTimeRunner::wait_received(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  bool received = false;
  clock_.Outside([&] {
    received = received_cv_.wait_for(lock, timeout, [this] { return !received_.empty(); });
  });
  return received;
}

void RealTimeRunner::call(const std::function<void(hc11::Chip&)>& fn) {
  std::unique_lock lock(mutex_);
  if (!running_) {
    fn(chip_);
    return;
  }
  call_ = &fn;
  clock_.Outside(
      [&] { call_done_cv_.wait(lock, [this] { return call_ == nullptr || !running_; }); });
}

SimTime RealTimeRunner::sim_now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void RealTimeRunner::run() {
  auto wall_start = clock_.Now();
  SimTime sim_start = chip_.now();
  for (;;) {
    std::vector<Outgoing> out;
    double baud;
    {
      std::lock_guard lock(mutex_);
      if (!running_) return;
      if (call_ != nullptr) {
        (*call_)(chip_);
        call_ = nullptr;
        call_done_cv_.notify_all();
      }
      out.swap(to_send_);
      baud = host_baud_;
    }
    for (const Outgoing& o : out) {
      host_.set_baud(o.baud);
      host_.send(o.bytes, chip_.now());
    }
    host_.set_baud(baud);

    SimTime target;
    if (pace_ == Pace::free_running) {
      target = chip_.now() + kFreeRunSlice;
    } else {
      auto wall = clock_.Now();
      target = sim_start + std::chrono::duration_cast<SimTime>(wall - wall_start);
      if (target - chip_.now() > kMaxCatchUp) {
        // Resynchronise instead of racing.
        target = chip_.now() + kMaxCatchUp;
        sim_start = target - std::chrono::duration_cast<SimTime>(wall - wall_start);
      }
    }
    chip_.run_until(target);
    std::vector<LineByte> in = host_.take(chip_.now());
    {
      std::lock_guard lock(mutex_);
      now_ = chip_.now();
      if (!in.empty()) {
        received_.insert(received_.end(), in.begin(), in.end());
        received_cv_.notify_all();
      }
    }
    if (pace_ == Pace::real_time) clock_.SleepFor(kSlice);
  }
}

}  // namespace orv::sim
