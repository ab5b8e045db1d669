#include "clock/virtual_clock.h"

#include <algorithm>

namespace orv {

Clock::Instant VirtualClock::Now() {
  std::lock_guard lock(mutex_);
  return now_;
}

VirtualClock::Participant* VirtualClock::Find(std::thread::id thread) {
  for (auto& p : participants_)
    if (p.thread == thread) return &p;
  return nullptr;
}

VirtualClock::Participant& VirtualClock::Join(std::thread::id thread) {
  Participant& joined = participants_.emplace_back();
  joined.thread = thread;
  joined.order = next_order_++;
  return joined;
}

void VirtualClock::Enter() {
  std::lock_guard lock(mutex_);
  if (auto* me = Find(std::this_thread::get_id())) {
    ++me->depth;
    return;
  }
  Join(std::this_thread::get_id());
}

void VirtualClock::Leave() {
  Lock lock(mutex_);
  auto me = std::find_if(participants_.begin(), participants_.end(), [](const Participant& p) {
    return p.thread == std::this_thread::get_id();
  });
  if (me == participants_.end()) return;
  if (--me->depth > 0) return;
  participants_.erase(me);
  RunNext(lock);
}

Clock::Reservation VirtualClock::Reserve() {
  std::lock_guard lock(mutex_);
  return Join(std::thread::id{}).order;
}

void VirtualClock::Claim(Reservation reservation) {
  Lock lock(mutex_);
  if (Find(std::this_thread::get_id()) != nullptr) return;
  Participant* reserved = nullptr;
  for (auto& p : participants_)
    if (p.thread == std::thread::id{} && p.order == reservation) reserved = &p;
  if (reserved == nullptr) {
    Join(std::this_thread::get_id());
    return;
  }
  reserved->thread = std::this_thread::get_id();
  // The new thread takes its first turn at this moment, once the others
  // wait: run alongside them, it would see their requests or not as the
  // operating system happened to start it, and a run would not repeat.
  reserved->deadline = now_;
  reserved->condition = nullptr;
  Wait(lock, *reserved);
}

void VirtualClock::Outside(const std::function<void()>& blocking) {
  Lock lock(mutex_);
  Participant* me = Find(std::this_thread::get_id());
  if (me == nullptr) {
    lock.unlock();
    blocking();
    return;
  }
  me->state = State::kOutside;
  RunNext(lock);
  lock.unlock();
  blocking();
  lock.lock();
  // Back at the moment time has reached, it takes its turn like any other
  // thread: running beside the one whose turn it is, the two would meet in
  // the order the operating system happened to run them.
  WaitForTurnNow(lock, *me);
}

void VirtualClock::Yield() {
  Lock lock(mutex_);
  if (Participant* me = Find(std::this_thread::get_id())) WaitForTurnNow(lock, *me);
}

void VirtualClock::WaitForTurnNow(Lock& lock, Participant& me) {
  me.deadline = now_;
  me.condition = nullptr;
  Wait(lock, me);
}

void VirtualClock::SetWatchdog(Instant limit, std::function<void(std::string_view)> handler) {
  std::lock_guard lock(mutex_);
  limit_ = limit;
  watchdog_ = std::move(handler);
  barked_ = false;
}

void VirtualClock::SleepUntil(Instant deadline) {
  Lock lock(mutex_);
  if (deadline <= now_) return;
  Participant* me = Find(std::this_thread::get_id());
  // A thread that does not take part joins for the length of its sleep.
  const bool visiting = me == nullptr;
  if (visiting) me = &Join(std::this_thread::get_id());
  me->deadline = deadline;
  me->condition = nullptr;
  Wait(lock, *me);
  if (visiting) {
    participants_.remove_if(
        [](const Participant& p) { return p.thread == std::this_thread::get_id(); });
    RunNext(lock);
  }
}

bool VirtualClock::WaitUntil(const std::function<bool()>& condition, Instant deadline,
                             Instant look) {
  if (condition()) return true;
  Lock lock(mutex_);
  Participant* me = Find(std::this_thread::get_id());
  if (me == nullptr || look <= Instant::zero()) {
    lock.unlock();
    return Clock::WaitUntil(condition, deadline, look);
  }
  if (now_ >= deadline) return condition();
  me->deadline = deadline;
  me->condition = &condition;
  me->look = look;
  me->lookFrom = now_;
  Wait(lock, *me);
  me->condition = nullptr;
  lock.unlock();
  return condition();
}

void VirtualClock::Wait(Lock& lock, Participant& me) {
  me.state = State::kWaiting;
  RunNext(lock);
  me.turn.wait(lock, [&me] { return me.state == State::kRunning; });
}

// The first look at or after now that sees the condition hold; it can only
// have changed while another thread ran, and none runs now.
Clock::Instant VirtualClock::WakeTime(const Participant& p) const {
  if (p.condition != nullptr && (*p.condition)()) {
    const auto looks = (now_ - p.lookFrom + p.look - Instant{1}) / p.look;
    return std::min(p.deadline, p.lookFrom + std::max<std::int64_t>(looks, 1) * p.look);
  }
  return p.deadline;
}

void VirtualClock::RunNext(Lock&) {
  Participant* next = nullptr;
  Instant wake = kNever;
  bool outside = false;
  for (auto& p : participants_) {
    if (p.state == State::kRunning) return;
    outside |= p.state == State::kOutside;
    if (p.state != State::kWaiting) continue;
    const Instant t = WakeTime(p);
    if (next == nullptr || t < wake) {
      next = &p;
      wake = t;
    }
  }
  if (next == nullptr) return;
  if (wake == kNever) {
    // A thread outside may still come back and change what the others wait for.
    if (!outside && !barked_ && watchdog_) {
      barked_ = true;
      watchdog_("every thread waits for something that can never come");
    }
    return;
  }
  if (wake > limit_ && watchdog_) {
    if (!barked_) {
      barked_ = true;
      watchdog_("the run has outlasted the time its waits allow");
    }
    return;
  }
  now_ = std::max(now_, wake);
  next->state = State::kRunning;
  next->turn.notify_one();
}

}  // namespace orv
