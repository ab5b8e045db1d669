#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "clock/virtual_clock.h"
#include "eventually.h"
#include "fake_port.h"
#include "serial/reply_buffer.h"
#include "serial/serialcomm.h"

namespace orv::serial {
namespace {

using namespace std::chrono_literals;
using testing::FakePort;
using Log = std::vector<std::string>;

// Collects the worker's reports, which arrive on its thread.
struct Reports {
  std::mutex mutex;
  std::vector<WorkerEvent> events;
  WorkerReport sink() {
    return [this](WorkerEvent e, const PortStatus&) {
      std::lock_guard lock(mutex);
      events.push_back(e);
    };
  }
  std::vector<WorkerEvent> taken() {
    std::lock_guard lock(mutex);
    return events;
  }
};

// The worker runs on a virtual clock: its 10 ms passes and every wait of
// the test come in the same order on every run, however busy the machine.
class WorkerTest : public ::testing::Test {
 protected:
  // The port open, the worker running, events armed and the queues purged.
  FakePort& OpenFake() {
    EXPECT_TRUE(worker.EnsurePortOpen(3));
    FakePort* fake = testing::LastFakePort();
    EXPECT_EQ(fake->TakeLog(), (Log{"arm 193", "purge tx", "purge rx"}));
    return *fake;
  }

  bool Eventually(std::function<bool()> condition) {
    return testing::Eventually(clock, std::move(condition));
  }

  VirtualClock clock;
  Reports reports;
  // COM3 is the scripted port, as a Ports entry would make it.
  PortNameLookup names = [](std::string_view com) -> std::optional<std::string> {
    if (com == "COM3") return "fake:unit";
    return std::nullopt;
  };
  serialcomm worker{SerialOptions{names, {}, reports.sink(), testing::FakePortOpener(), &clock}};
};

TEST_F(WorkerTest, StartsPausedAndServicesRequestsOnlyWhileRunning) {
  EXPECT_TRUE(worker.IsPaused());
  ASSERT_TRUE(worker.OpenPortNamed("fake:unit"));
  FakePort& fake = *testing::LastFakePort();
  // A request posted while paused waits; with a time-out it is withdrawn.
  EXPECT_FALSE(worker.SetRts(true, 100ms, false));
  EXPECT_TRUE(fake.TakeLog().empty());

  worker.ResumeWorker();
  EXPECT_FALSE(worker.IsPaused());
  worker.ResumeWorker();  // running already: returns at once
  EXPECT_TRUE(worker.SetRts(true, kNoTimeout, false));
  EXPECT_EQ(fake.TakeLog(), Log{"rts on"});

  worker.PauseWorker();
  EXPECT_TRUE(worker.IsPaused());
  worker.PauseWorker();
  EXPECT_FALSE(worker.SetDtr(true, 100ms, false));
  worker.ResumeWorker();
  EXPECT_TRUE(worker.SetDtr(true, kNoTimeout, false));
  EXPECT_EQ(fake.TakeLog(), Log{"dtr on"});
}

TEST_F(WorkerTest, EveryRequestKindReachesThePort) {
  FakePort& fake = OpenFake();

  // On an open port with events armed, EnsurePortOpen only purges.
  EXPECT_TRUE(worker.EnsurePortOpen(3));
  EXPECT_EQ(fake.TakeLog(), (Log{"purge tx", "purge rx"}));

  EXPECT_TRUE(worker.SetRts(true, kNoTimeout, true));
  EXPECT_TRUE(worker.SetRts(false, kNoTimeout, true));
  EXPECT_TRUE(worker.SetDtr(true, kNoTimeout, true));
  EXPECT_TRUE(worker.SetDtr(false, kNoTimeout, true));
  EXPECT_TRUE(worker.PurgeBuffers(true, false, kNoTimeout, true));
  EXPECT_TRUE(worker.PurgeBuffers(false, true, kNoTimeout, true));
  EXPECT_TRUE(worker.PurgeBuffers(false, false, kNoTimeout, true));
  worker.SetLineSpeed(9600, true);
  EXPECT_EQ(fake.TakeLog(), (Log{"rts on", "rts off", "dtr on", "dtr off", "purge tx", "purge rx",
                                 "speed 9600 rts"}));

  const std::uint8_t frame[] = {0x01, 0x07, 0x00, 0x00, 0x00, 0x05, 0xF2};
  EXPECT_TRUE(worker.SendBytes(frame, sizeof frame, kNoTimeout, true));
  EXPECT_FALSE(worker.SendBytes(frame, 0, kNoTimeout, true));  // posts nothing
  EXPECT_EQ(fake.TakeLog(), Log{"write 7"});
  EXPECT_EQ(fake.Written(), (std::vector<std::vector<std::uint8_t>>{{frame, frame + 7}}));

  worker.OpenCommEvents(true);  // armed already: nothing
  worker.CloseCommEvents(true);
  EXPECT_FALSE(worker.AreEventsOpen());
  worker.CloseCommEvents(true);  // closed already: nothing
  EXPECT_EQ(fake.TakeLog(), (Log{"disarm", "purge tx", "purge rx"}));
  worker.OpenCommEvents(true);
  EXPECT_TRUE(worker.AreEventsOpen());
  EXPECT_EQ(fake.TakeLog(), Log{"arm 193"});

  worker.ClosePort();
  EXPECT_FALSE(worker.PortOpen());
  EXPECT_TRUE(worker.IsPaused());
}

TEST_F(WorkerTest, ClosePortDropsTheLinesStopsReceptionAndPauses) {
  OpenFake();
  worker.ClosePort();
  EXPECT_EQ(testing::LastClosedLog(),
            (Log{"dtr off", "rts off", "disarm", "purge tx", "purge rx", "disarm", "close"}));
  EXPECT_FALSE(worker.PortOpen());
  EXPECT_FALSE(worker.AreEventsOpen());
  EXPECT_TRUE(worker.IsPaused());
  // Requests made while no port is open complete and do nothing, bar writes.
  worker.ResumeWorker();
  EXPECT_TRUE(worker.SetRts(true, kNoTimeout, false));
  const std::uint8_t byte = 0xFF;
  EXPECT_FALSE(worker.SendBytes(&byte, 1, kNoTimeout, false));
}

TEST_F(WorkerTest, AFailedWriteEndsItsWaitWithFailure) {
  FakePort& fake = OpenFake();
  const std::uint8_t bytes[] = {0xFF, 0x00};
  fake.Edit([](auto& s) { s.fail_write_start = true; });
  EXPECT_FALSE(worker.SendBytes(bytes, 2, kNoTimeout, false));
  fake.Edit([](auto& s) {
    s.fail_write_start = false;
    s.fail_write_poll = true;
  });
  EXPECT_FALSE(worker.SendBytes(bytes, 2, kNoTimeout, false));
  fake.Edit([](auto& s) { s.fail_write_poll = false; });
  EXPECT_TRUE(worker.SendBytes(bytes, 2, kNoTimeout, false));
  EXPECT_EQ(fake.Written().size(), 1u);
}

TEST_F(WorkerTest, AWriteAbandonedByItsTimeOutRunsOnWithItsOwnCopyOfTheBytes) {
  FakePort& fake = OpenFake();
  // The line takes a write only 80 ms from now.
  const auto released = clock.Now() + 80ms;
  fake.Edit([&](auto& s) { s.stall_writes_until = released; });
  {
    std::vector<std::uint8_t> first{1, 2, 3};
    EXPECT_FALSE(worker.SendBytes(first.data(), 3, 60ms, false));
    std::fill(first.begin(), first.end(), 0xEE);
  }  // the caller's buffer is gone while the write is still under way
  EXPECT_LT(clock.Now(), released);
  // The next write waits for the abandoned one, then goes out after it.
  const std::uint8_t second[] = {4, 5};
  EXPECT_TRUE(worker.SendBytes(second, 2, kNoTimeout, false));
  EXPECT_GE(clock.Now(), released);
  EXPECT_EQ(fake.Written(), (std::vector<std::vector<std::uint8_t>>{{1, 2, 3}, {4, 5}}));
}

TEST_F(WorkerTest, ReceivedBytesReachTheCallbackAndAreDroppedWithoutOne) {
  FakePort& fake = OpenFake();
  ReplyBuffer reply;
  fake.Receive({0x10, 0x11, 0x12});
  ASSERT_TRUE(Eventually([&] { return fake.Queued() == 0; }));  // read and dropped
  EXPECT_EQ(reply.ReplyCount(), 0);

  worker.SetReceiveCallback(&reply);
  fake.Receive({0x01, 0x07, 0x00, 0x00, 0x00, 0x02, 0xF5});
  ASSERT_TRUE(Eventually([&] { return reply.ReplyCount() == 7; }));
  EXPECT_EQ(reply[0], 0x01);
  EXPECT_EQ(reply[6], 0xF5);

  worker.SetReceiveCallback(nullptr);
  fake.Receive({0x20});
  ASSERT_TRUE(Eventually([&] { return fake.Queued() == 0; }));
  clock.SleepFor(30ms);
  EXPECT_EQ(reply.ReplyCount(), 7);
}

// A driver hands over what came during a scheduling delay in one go: a
// whole reply buffer's worth reaches the callback, every byte in order.
TEST_F(WorkerTest, ABurstOfAWholeReplyBufferReachesTheCallbackInOrder) {
  FakePort& fake = OpenFake();
  ReplyBuffer reply;
  worker.SetReceiveCallback(&reply);
  std::vector<std::uint8_t> burst(ReplyBuffer::kCapacity);
  for (std::size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<std::uint8_t>(i * 7);
  fake.Receive(burst);
  ASSERT_TRUE(Eventually([&] { return reply.ReplyCount() == ReplyBuffer::kCapacity; }))
      << reply.ReplyCount() << " bytes";
  for (std::size_t i = 0; i < burst.size(); ++i) ASSERT_EQ(reply[i], burst[i]) << "byte " << i;
}

TEST_F(WorkerTest, EventsTogetherInOneWaitAreOnlyRearmedAndTheirBytesWaitForTheNextRxChar) {
  FakePort& fake = OpenFake();
  ReplyBuffer reply;
  worker.SetReceiveCallback(&reply);
  fake.Edit([](auto& s) { s.fire_on_bytes = false; });
  fake.Receive({0xAA, 0xBB});
  fake.Fire(kEventRxChar | kEventError);
  ASSERT_TRUE(Eventually([&] { return !fake.EventsPending(); }));
  clock.SleepFor(40ms);
  EXPECT_EQ(fake.Reads(), 0);
  EXPECT_EQ(fake.Queued(), 2u);
  EXPECT_TRUE(fake.TakeLog().empty());  // no purge, no error clearing

  fake.Fire(kEventBreak);
  fake.Fire(kEventRxChar);
  ASSERT_TRUE(Eventually([&] { return reply.ReplyCount() == 2; }));

  // A line error on its own drops the receive queue and clears the error.
  fake.Receive({0xCC});
  fake.Fire(kEventError);
  ASSERT_TRUE(Eventually([&] { return fake.Queued() == 0; }));
  EXPECT_EQ(fake.TakeLog(), (Log{"purge rx", "clear error"}));
  EXPECT_EQ(reply.ReplyCount(), 2);
}

TEST_F(WorkerTest, ALineErrorMetInTheReadDropsTheReceiveQueueAsAnErrorEventWould) {
  FakePort& fake = OpenFake();
  ReplyBuffer reply;
  worker.SetReceiveCallback(&reply);
  fake.Edit([](auto& s) { s.line_error_next = true; });
  fake.Receive({0x01, 0x07, 0x00});  // what followed the damaged byte
  ASSERT_TRUE(Eventually([&] { return worker.LineErrors() == 1; }));
  EXPECT_EQ(fake.TakeLog(), (Log{"purge rx", "clear error"}));
  EXPECT_EQ(fake.Queued(), 0u);
  EXPECT_EQ(reply.ReplyCount(), 0);
  EXPECT_TRUE(reports.taken().empty());  // counted, not a failure of the port

  fake.Receive({0x42});
  ASSERT_TRUE(Eventually([&] { return reply.ReplyCount() == 1; }));
  EXPECT_EQ(reply[0], 0x42);
}

TEST_F(WorkerTest, AFailingReadIsReportedOncePerDrain) {
  FakePort& fake = OpenFake();
  fake.Edit([](auto& s) {
    s.fire_on_bytes = false;
    s.fail_reads = true;
  });
  fake.Fire(kEventRxChar);
  ASSERT_TRUE(Eventually([&] { return worker.ReadFailures() == 1; }));
  clock.SleepFor(40ms);
  EXPECT_EQ(worker.ReadFailures(), 1u);
  EXPECT_EQ(fake.Reads(), 1);  // the drain stopped at the failure
  fake.Fire(kEventRxChar);
  ASSERT_TRUE(Eventually([&] { return worker.ReadFailures() == 2; }));
  EXPECT_EQ(reports.taken(), (std::vector{WorkerEvent::kReadFailed, WorkerEvent::kReadFailed}));
  // The event wait was re-armed each time and the worker still serves.
  EXPECT_TRUE(worker.SetRts(true, kNoTimeout, false));
}

TEST_F(WorkerTest, AVanishedPortIsReportedOnceLeftAloneAndReopenedOnDemand) {
  FakePort& fake = OpenFake();
  fake.Edit([](auto& s) { s.gone = true; });
  ASSERT_TRUE(Eventually([&] { return worker.PortLost(); }));
  const long polls = fake.Polls();
  clock.SleepFor(50ms);
  EXPECT_EQ(fake.Polls(), polls);  // no further polling of a dead device
  EXPECT_EQ(reports.taken(), std::vector{WorkerEvent::kPortLost});
  // Requests still end: the line ones as done, a write as failed.
  EXPECT_TRUE(worker.SetDtr(false, kNoTimeout, false));
  const std::uint8_t byte = 0x05;
  EXPECT_FALSE(worker.SendBytes(&byte, 1, kNoTimeout, false));

  // The next EnsurePortOpen closes the dead port and opens it afresh.
  EXPECT_TRUE(worker.EnsurePortOpen(3));
  FakePort* fresh = testing::LastFakePort();
  ASSERT_FALSE(testing::LastClosedLog().empty());
  EXPECT_EQ(testing::LastClosedLog().back(), "close");  // the dead one
  EXPECT_FALSE(worker.PortLost());
  EXPECT_EQ(fresh->TakeLog(), (Log{"arm 193", "purge tx", "purge rx"}));
}

TEST(WorkerReentry, ARequestOfTheKindBeingWaitedForIsRefusedFromInsideThePump) {
  VirtualClock clock;
  serialcomm* self = nullptr;
  std::vector<bool> nested;
  bool armed = false;
  auto pump = [&] {
    if (!std::exchange(armed, false)) return;
    // A handler run by the window while the outer write waits.
    const std::uint8_t byte = 0x25;
    nested.push_back(self->SendBytes(&byte, 1, kNoTimeout, true));       // same kind: refused
    nested.push_back(self->SetRts(true, kNoTimeout, true));              // another kind: served
    nested.push_back(self->PurgeBuffers(true, true, kNoTimeout, true));  // another kind: served
  };
  serialcomm worker{SerialOptions{{}, pump, {}, testing::FakePortOpener(), &clock}};
  self = &worker;
  ASSERT_TRUE(worker.OpenPortNamed("fake:unit"));
  FakePort& fake = *testing::LastFakePort();
  worker.ResumeWorker();
  const std::uint8_t frame[] = {1, 2, 3};
  armed = true;
  EXPECT_TRUE(worker.SendBytes(frame, 3, kNoTimeout, true));
  EXPECT_EQ(nested, (std::vector{false, true, true}));
  EXPECT_EQ(fake.Written(), (std::vector<std::vector<std::uint8_t>>{{1, 2, 3}}));
}

TEST(WorkerReentry, ClosingThePortFromInsideAPumpedWriteEndsThatWriteWithFailure) {
  VirtualClock clock;
  serialcomm* self = nullptr;
  int pumped = 0;
  auto pump = [&] {
    if (++pumped == 5) self->ClosePort();
  };
  serialcomm worker{SerialOptions{{}, pump, {}, testing::FakePortOpener(), &clock}};
  self = &worker;
  ASSERT_TRUE(worker.OpenPortNamed("fake:unit"));
  testing::LastFakePort()->Edit([](auto& s) { s.stall_writes = true; });
  worker.ResumeWorker();
  const std::uint8_t frame[] = {1, 2, 3};
  EXPECT_FALSE(worker.SendBytes(frame, 3, kNoTimeout, true));
  EXPECT_FALSE(worker.PortOpen());
}

TEST(WorkerReentry, ClosingThePortFromInsideAPumpedResumeStillPausesTheWorkerFirst) {
  VirtualClock clock;
  serialcomm* self = nullptr;
  bool closed = false;
  bool pausedAtClose = false;
  auto pump = [&] {
    if (std::exchange(closed, true)) return;
    // The settings dialog's OK, handled while the page change resumes the worker.
    self->ClosePort();
    pausedAtClose = self->IsPaused();
  };
  serialcomm worker{SerialOptions{{}, pump, {}, testing::FakePortOpener(), &clock}};
  self = &worker;
  ASSERT_TRUE(worker.OpenPortNamed("fake:unit"));
  worker.ResumeWorker();
  ASSERT_TRUE(closed);
  EXPECT_TRUE(pausedAtClose);
  EXPECT_TRUE(worker.IsPaused());
  EXPECT_FALSE(worker.PortOpen());
  EXPECT_EQ(testing::LastClosedLog(), (Log{"dtr off", "rts off", "disarm", "close"}));
}

TEST(WorkerReentry, AClosePumpedInsideAnotherCloseLeavesOneClosedPort) {
  VirtualClock clock;
  serialcomm* self = nullptr;
  bool armed = false;
  bool nested = false;
  auto pump = [&] {
    // A second OK handled inside the first's wait.
    if (armed && !std::exchange(nested, true)) self->ClosePort();
  };
  serialcomm worker{SerialOptions{{}, pump, {}, testing::FakePortOpener(), &clock}};
  self = &worker;
  ASSERT_TRUE(worker.OpenPortNamed("fake:unit"));
  worker.ResumeWorker();
  armed = true;
  worker.ClosePort();
  EXPECT_TRUE(nested);
  EXPECT_FALSE(worker.PortOpen());
  EXPECT_TRUE(worker.IsPaused());
  // The worker can be used again afterwards.
  ASSERT_TRUE(worker.OpenPortNamed("fake:unit"));
  worker.ResumeWorker();
  EXPECT_TRUE(worker.SetRts(true, kNoTimeout, false));
}

TEST(WorkerReentry, ARequestToAPausedWorkerWithoutAPortFailsAtOnce) {
  VirtualClock clock;
  serialcomm worker{SerialOptions{{}, {}, {}, testing::FakePortOpener(), &clock}};
  ASSERT_TRUE(worker.IsPaused());
  // Each of these used to wait for ever: nothing services a paused worker.
  const std::uint8_t byte = 0x25;
  EXPECT_FALSE(worker.SetRts(true, kNoTimeout, false));
  EXPECT_FALSE(worker.SetDtr(false, kNoTimeout, false));
  EXPECT_FALSE(worker.SendBytes(&byte, 1, kNoTimeout, false));
  EXPECT_FALSE(worker.PurgeBuffers(true, true, kNoTimeout, false));
  worker.OpenCommEvents(false);
  EXPECT_FALSE(worker.AreEventsOpen());
  // Once resumed, the same requests complete as before, bar the write.
  worker.ResumeWorker();
  EXPECT_TRUE(worker.SetRts(true, kNoTimeout, false));
  EXPECT_TRUE(worker.PurgeBuffers(true, true, kNoTimeout, false));
}

}  // namespace
}  // namespace orv::serial
