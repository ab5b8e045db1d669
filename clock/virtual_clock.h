#pragma once
// Simulated time for whole runs in a fraction of a second. The threads that
// take part (the one that runs a sequence, the serial worker) run one at a
// time; when the running one waits, the one with the earliest deadline runs
// next, and time jumps to that deadline. Ties go to the thread that joined
// first, so a run is the same from one time to the next.
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>

#include "clock/clock.h"

namespace orv {

class VirtualClock final : public Clock {
 public:
  VirtualClock() = default;
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  Instant Now() override;
  void SleepUntil(Instant deadline) override;
  bool WaitUntil(const std::function<bool()>& condition, Instant deadline, Instant look) override;

  void Enter() override;
  void Leave() override;
  void Outside(const std::function<void()>& blocking) override;
  void Yield() override;
  Reservation Reserve() override;
  void Claim(Reservation reservation) override;

  // A watchdog in simulated time: the handler runs once, when time would
  // pass `limit`, or when every thread taking part waits and none can ever
  // wake (the program would hang on a real clock too), with the reason. It
  // runs on the thread that was last to wait, under the clock's lock, so it
  // must not use the clock; time stands still after it. Reports the hang
  // and ends the process, or lets a run be abandoned.
  void SetWatchdog(Instant limit, std::function<void(std::string_view why)> handler);

 private:
  enum class State { kRunning, kWaiting, kOutside };
  struct Participant {
    std::thread::id thread;   // none while reserved for a thread to come
    std::uint64_t order = 0;  // also names a reservation
    int depth = 1;            // nested Enter calls
    State state = State::kRunning;
    Instant deadline = kNever;
    const std::function<bool()>* condition = nullptr;
    Instant look{0};
    Instant lookFrom{0};  // looks fall on lookFrom + k * look
    // Woken alone when its turn comes: with many threads taking part (a
    // production line's ports), waking them all at every turn would cost
    // each turn as much as there are threads.
    std::condition_variable turn;
  };
  using Lock = std::unique_lock<std::mutex>;

  Participant* Find(std::thread::id thread);
  Participant& Join(std::thread::id thread);
  // Under the lock, with `me` set to waiting: lets the next one run, then
  // waits until it is `me`.
  void Wait(Lock& lock, Participant& me);
  // Under the lock: waits for a turn at the present moment.
  void WaitForTurnNow(Lock& lock, Participant& me);
  void RunNext(Lock& lock);
  Instant WakeTime(const Participant& p) const;

  std::mutex mutex_;
  Instant now_{0};
  std::list<Participant> participants_;
  std::uint64_t next_order_ = 0;
  Instant limit_ = kNever;
  std::function<void(std::string_view)> watchdog_;
  bool barked_ = false;
};

}  // namespace orv
