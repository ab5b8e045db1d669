// The worker ends with the program whatever it is doing at the time. It
// keeps a virtual clock: a worker that went on waiting after being told to
// end would let simulated time run past the limit, and the clock's watchdog
// names the state it was left in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "clock/virtual_clock.h"
#include "pty_pair.h"
#include "serial/serialcomm.h"

namespace orv::serial {
namespace {

using namespace std::chrono_literals;

// The worker's destructor must return well within this much simulated time
// (half a second is 50 of its passes); a worker stuck in a wait would
// otherwise hold the program open.
constexpr auto kShutdownLimit = 500ms;

enum class State { kPausedWithPortOpen, kRunningWithEventsArmed, kInTheMiddleOfAWrite, kPortLost };

const char* Name(State s) {
  switch (s) {
    case State::kPausedWithPortOpen:
      return "paused with the port open";
    case State::kRunningWithEventsArmed:
      return "running with events armed";
    case State::kInTheMiddleOfAWrite:
      return "in the middle of a write";
    case State::kPortLost:
      return "after the device vanished";
  }
  return "?";
}

TEST(WorkerShutdown, EndsPromptlyInEveryState) {
  for (State state : {State::kPausedWithPortOpen, State::kRunningWithEventsArmed,
                      State::kInTheMiddleOfAWrite, State::kPortLost}) {
    SCOPED_TRACE(Name(state));
    testing::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    PortNameLookup names = [&](std::string_view) -> std::optional<std::string> {
      return pty.slave_name();
    };
    VirtualClock clock;
    auto worker = std::make_unique<serialcomm>([&] {
      SerialOptions options;
      options.port_names = names;
      options.clock = &clock;
      return options;
    }());
    std::vector<std::uint8_t> big(60000, 0x55);
    switch (state) {
      case State::kPausedWithPortOpen:
        ASSERT_TRUE(worker->OpenPort(3));
        ASSERT_TRUE(worker->IsPaused());
        break;
      case State::kRunningWithEventsArmed:
        ASSERT_TRUE(worker->EnsurePortOpen(3));
        ASSERT_FALSE(worker->IsPaused());
        ASSERT_TRUE(worker->AreEventsOpen());
        break;
      case State::kInTheMiddleOfAWrite:
        // The far end reads nothing, so the write stalls once the
        // terminal's queue is full; its wait gives up and leaves it running.
        ASSERT_TRUE(worker->EnsurePortOpen(3));
        EXPECT_FALSE(
            worker->SendBytes(big.data(), static_cast<std::uint16_t>(big.size()), 200ms, false));
        break;
      case State::kPortLost:
        ASSERT_TRUE(worker->EnsurePortOpen(3));
        pty.CloseMaster();
        ASSERT_TRUE(clock.WaitUntil([&] { return worker->PortLost(); }, clock.Now() + 20ms, 1ms));
        break;
    }
    const std::string state_name = Name(state);
    clock.SetWatchdog(clock.Now() + kShutdownLimit, [state_name](std::string_view why) {
      std::fprintf(stderr, "the worker did not stop %s: %.*s\n", state_name.c_str(),
                   static_cast<int>(why.size()), why.data());
      std::abort();
    });
    worker.reset();
  }
}

}  // namespace
}  // namespace orv::serial
