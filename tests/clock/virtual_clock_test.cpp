// The virtual clock: participants take turns in simulated time, in an order
// fixed by their deadlines and the order they joined in.
#include "clock/virtual_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orv {
namespace {

using namespace std::chrono_literals;
using Instant = Clock::Instant;

struct Step {
  std::string who;
  Instant at;
  bool operator==(const Step&) const = default;
};

// A second participant, started the way the serial worker is: it takes part
// from the moment it is made, before it first runs.
class Participant {
 public:
  Participant(VirtualClock& clock, std::function<void()> body) : clock_(clock) {
    const Clock::Reservation place = clock_.Reserve();
    thread_ = std::thread([this, place, body = std::move(body)] {
      clock_.Claim(place);
      body();
      clock_.Leave();
    });
  }
  ~Participant() {
    clock_.Outside([this] { thread_.join(); });
  }

 private:
  VirtualClock& clock_;
  std::thread thread_;
};

TEST(VirtualClock, ParticipantsTakeTurnsByDeadlineThenByJoiningOrder) {
  VirtualClock clock;
  std::mutex mutex;
  std::vector<Step> steps;
  auto note = [&](const char* who) {
    std::lock_guard lock(mutex);
    steps.push_back({who, clock.Now()});
  };
  ClockParticipant self(clock);
  {
    Participant other(clock, [&] {
      for (int i = 0; i < 3; ++i) {
        clock.SleepFor(4ms);
        note("other");
      }
    });
    for (int i = 0; i < 2; ++i) {
      clock.SleepFor(6ms);
      note("self");
    }
  }
  // At 12 ms both are due: the one that joined first goes first.
  EXPECT_EQ(steps,
            (std::vector<Step>{
                {"other", 4ms}, {"self", 6ms}, {"other", 8ms}, {"self", 12ms}, {"other", 12ms}}));
}

// The starter's requests made before it first waits are seen by the new
// thread's first look, however late or early the system starts that thread:
// the serial worker's first pass would otherwise fall one pass earlier or
// later from one run to the next.
TEST(VirtualClock, ANewThreadFirstRunsWhenItsStarterWaits) {
  for (int run = 0; run < 5; ++run) {
    VirtualClock clock;
    ClockParticipant self(clock);
    std::atomic<bool> posted{false};
    bool seenAtFirstLook = false;
    {
      Participant other(clock, [&] { seenAtFirstLook = posted.load(); });
      // Work of the starter's own while the new thread is being started.
      for (int i = 0; i < 500; ++i) std::this_thread::yield();
      posted = true;
      clock.SleepFor(1ms);
    }
    EXPECT_TRUE(seenAtFirstLook) << "run " << run;
  }
}

TEST(VirtualClock, AConditionWaitEndsAtTheLookThatSeesItHold) {
  VirtualClock clock;
  std::atomic<bool> flag{false};
  ClockParticipant self(clock);
  Participant other(clock, [&] {
    clock.SleepFor(3500us);
    flag = true;
    clock.SleepFor(10ms);
  });
  EXPECT_TRUE(clock.WaitUntil([&] { return flag.load(); }, Clock::kNever, 1ms));
  EXPECT_EQ(clock.Now(), 4ms);  // the looks fall on whole milliseconds from the start
  // A condition that never holds ends at its deadline.
  EXPECT_FALSE(clock.WaitUntil([] { return false; }, 7ms, 1ms));
  EXPECT_EQ(clock.Now(), 7ms);
}

TEST(VirtualClock, AThreadThatDoesNotTakePartSleepsWithoutHoldingOthersUp) {
  VirtualClock clock;
  clock.SleepFor(2s);
  EXPECT_EQ(clock.Now(), 2s);
  std::thread([&] { clock.SleepFor(1s); }).join();
  EXPECT_EQ(clock.Now(), 3s);
}

TEST(VirtualClock, AParticipantWaitingOutsideTheClockLetsTimeRunOn) {
  VirtualClock clock;
  ClockParticipant self(clock);
  bool ran = false;
  {
    Participant other(clock, [&] {
      clock.SleepFor(50ms);
      ran = true;
    });
  }  // its end is awaited outside the clock
  EXPECT_TRUE(ran);
  EXPECT_EQ(clock.Now(), 50ms);
}

// Each new thread takes the place reserved for it, however late the
// operating system starts it: the worker of the first port runs before the
// worker of the second, every time.
TEST(VirtualClock, ANewThreadTakesTheVeryPlaceReservedForIt) {
  VirtualClock clock;
  ClockParticipant self(clock);
  std::mutex mutex;
  std::vector<std::string> turns;
  const auto first = clock.Reserve();
  const auto second = clock.Reserve();
  std::atomic<bool> claiming{false};
  std::thread late([&] {
    claiming = true;
    clock.Claim(second);
    std::lock_guard lock(mutex);
    turns.push_back("second");
    clock.Leave();
  });
  // The second thread is let in first; the wait only gives a fault room to show.
  while (!claiming) std::this_thread::yield();
  std::this_thread::sleep_for(20ms);
  std::thread early([&] {
    clock.Claim(first);
    std::lock_guard lock(mutex);
    turns.push_back("first");
    clock.Leave();
  });
  clock.SleepFor(1ms);
  clock.Outside([&] {
    late.join();
    early.join();
  });
  EXPECT_EQ(turns, (std::vector<std::string>{"first", "second"}));
}

// Back from outside, or yielding, a thread runs only once the one whose
// turn it is waits: two running side by side would meet in whatever order
// the operating system ran them, and a run would not repeat.
TEST(VirtualClock, AThreadBackFromOutsideOrYieldingWaitsForItsTurn) {
  for (const bool yielding : {false, true}) {
    SCOPED_TRACE(yielding ? "yielding" : "back from outside");
    VirtualClock clock;
    ClockParticipant self(clock);
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, released = false, ran = false;
    std::thread other([&] {
      ClockParticipant taking(clock);  // runs beside this thread from here
      const auto release = [&] {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
      };
      if (yielding) {
        release();
        clock.Yield();
      } else {
        clock.Outside(release);
      }
      std::lock_guard lock(mutex);
      ran = true;
      changed.notify_all();
    });
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return entered; });
      released = true;
      changed.notify_all();
      // This thread still runs, so the other must not: the wait ends early
      // only when the fault is there, never because the machine is busy.
      EXPECT_FALSE(changed.wait_for(lock, 200ms, [&] { return ran; }));
    }
    clock.SleepFor(1ms);
    clock.Outside([&] { other.join(); });
    EXPECT_TRUE(ran);
    EXPECT_EQ(clock.Now(), 1ms);
  }
}

void Bark(std::string_view why) {
  std::fprintf(stderr, "watchdog: %.*s\n", static_cast<int>(why.size()), why.data());
  std::abort();
}

TEST(VirtualClockDeathTest, TheWatchdogNamesARunThatOutlastsItsLimitAndAHang) {
  EXPECT_DEATH(
      {
        VirtualClock clock;
        clock.SetWatchdog(5ms, Bark);
        for (;;) clock.SleepFor(1ms);
      },
      "watchdog: the run has outlasted");
  EXPECT_DEATH(
      {
        VirtualClock clock;
        clock.SetWatchdog(Clock::kNever, Bark);
        ClockParticipant self(clock);
        clock.WaitUntil([] { return false; }, Clock::kNever, 1ms);
      },
      "watchdog: every thread waits for something that can never come");
}

// The steady clock is the wall's: a sleep on it lasts at least as long.
TEST(SteadyClock, SleepsInRealTime) {
  Clock& clock = SteadyClock();
  const Instant before = clock.Now();
  const auto wallBefore = std::chrono::steady_clock::now();
  clock.SleepFor(5ms);
  EXPECT_GE(clock.Now() - before, 5ms);
  EXPECT_GE(std::chrono::steady_clock::now() - wallBefore, 5ms);
}

}  // namespace
}  // namespace orv
