// The worker ends with the program whatever it is doing at the time.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "pty_pair.h"
#include "serial/serialcomm.h"

namespace orv::serial {
namespace {

using namespace std::chrono_literals;

// The worker's destructor must return well within this; a worker stuck in a
// wait would otherwise hold the program open.
constexpr auto kShutdownLimit = 5s;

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
    auto worker = std::make_unique<serialcomm>([&] {
      SerialOptions options;
      options.port_names = names;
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
        for (int i = 0; i < 300 && !worker->PortLost(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(worker->PortLost());
        break;
    }
    // Ended on a thread of its own, so a worker that never stops fails the
    // case instead of hanging the test.
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    std::thread([done, w = worker.release()] {
      delete w;
      done->set_value();
    }).detach();
    ASSERT_EQ(ended.wait_for(kShutdownLimit), std::future_status::ready)
        << "the worker did not stop";
  }
}

}  // namespace
}  // namespace orv::serial
