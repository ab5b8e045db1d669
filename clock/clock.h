#pragma once
// The program's one clock. Every sleep, every poll of a reply, every pass of
// the serial worker and the pacing of a simulated unit read the time here and
// nowhere else. On a bench it is the steady clock; in tests, and with
// clock=virtual, it is a virtual clock that jumps to the next deadline once
// every thread taking part is waiting, so the same sleeps and poll counts
// pass in a fraction of the time.
#include <chrono>
#include <cstdint>
#include <functional>

namespace orv {

class Clock {
 public:
  // Time since the clock began.
  using Instant = std::chrono::nanoseconds;
  static constexpr Instant kNever = Instant::max();

  virtual ~Clock() = default;

  virtual Instant Now() = 0;
  virtual void SleepUntil(Instant deadline) = 0;
  void SleepFor(Instant duration) { SleepUntil(Now() + duration); }
  // Looks at `condition`, sleeping `look` between looks, until it holds
  // (true) or `deadline` has passed (false). The condition may be looked at
  // from another thread, so it reads only what is safe to read from any
  // (atomics); a virtual clock looks at it whenever another thread has run
  // and wakes the caller at the look that would have seen it hold.
  virtual bool WaitUntil(const std::function<bool()>& condition, Instant deadline, Instant look);

  // Taking part: the calling thread's waits count for a virtual clock, which
  // advances only while every thread taking part waits. A thread that waits
  // for something other than the clock (another thread's end, say) steps
  // outside for that wait, or time would stand still for ever; back, it
  // waits for its turn at the moment time has reached.
  virtual void Enter() {}
  virtual void Leave() {}
  virtual void Outside(const std::function<void()>& blocking) { blocking(); }
  // Lets the other threads taking part that are due at this moment run
  // first; time does not move on before the caller runs again.
  virtual void Yield() {}
  // For a thread about to be started: it takes part from this moment, so
  // time does not run on before it first waits. The new thread calls Claim
  // with what Reserve returned and so takes the very place reserved for it,
  // whichever thread the operating system starts first; it runs once every
  // thread taking part before it has had its turn at this moment.
  using Reservation = std::uint64_t;
  virtual Reservation Reserve() { return 0; }
  virtual void Claim(Reservation) {}
};

// The wall clock's steady time; shared by the whole program.
Clock& SteadyClock();

// The calling thread takes part for the object's lifetime.
class ClockParticipant {
 public:
  explicit ClockParticipant(Clock& clock) : clock_(clock) { clock_.Enter(); }
  ~ClockParticipant() { clock_.Leave(); }
  ClockParticipant(const ClockParticipant&) = delete;
  ClockParticipant& operator=(const ClockParticipant&) = delete;

 private:
  Clock& clock_;
};

}  // namespace orv
