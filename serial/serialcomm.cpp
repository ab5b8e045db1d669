#include "serial/serialcomm.h"

#include <algorithm>
#include <cstring>

#include "serial/port_backends.h"
#include "serial/thread_name.h"

namespace orv::serial {
namespace {

using std::chrono::milliseconds;

// The hand-shake word of each kind of request: the owner's thread posts one
// of the kind's two requests, the worker answers kDone, the owner sets it
// back to kIdle.
constexpr std::uint16_t kIdle = 0;
constexpr std::uint16_t kOpen = 1;  // events: arm reception
constexpr std::uint16_t kClose = 2;
constexpr std::uint16_t kOn = 1;  // RTS, DTR
constexpr std::uint16_t kOff = 2;
constexpr std::uint16_t kPosted = 1;         // write: waiting for the worker
constexpr std::uint16_t kIssued = 2;         // write: on its way out
constexpr std::uint16_t kTransmitQueue = 1;  // purge
constexpr std::uint16_t kReceiveQueue = 2;
constexpr std::uint16_t kDone = 3;

// One of the two requests of its kind, not yet answered.
bool Posted(std::uint16_t word) {
  return word != kIdle && word != kDone;
}

// The worker's pass: service everything, then sleep. Requests complete
// within one or two passes, well inside the 20 ms between the sequences'
// looks at the reply.
constexpr milliseconds kWorkerPass{10};
constexpr milliseconds kPauseCheck{10};
// How often a waiting caller looks at its word. The worker needs 10 ms per
// pass anyway; a shorter look only burns the caller's time.
constexpr milliseconds kHandshakeLook{1};

}  // namespace

// Marks a wait of one kind as under way for its lifetime. A handler that the
// pump runs inside that wait and posts the same kind again would share the
// word and leave the outer wait without its 3, so the nested call is refused.
class serialcomm::Reentry {
 public:
  Reentry(serialcomm& owner, Kind kind) : flag_(owner.waiting_[kind]), refused_(flag_) {
    flag_ = true;
  }
  ~Reentry() {
    if (!refused_) flag_ = false;
  }
  bool refused() const { return refused_; }

 private:
  bool& flag_;
  bool refused_;
};

serialcomm::serialcomm(SerialOptions options)
    : options_(std::move(options)), clock_(options_.clock ? *options_.clock : SteadyClock()) {
  clock_.Enter();
  const Clock::Reservation place = clock_.Reserve();
  thread_ = std::thread([this, place] {
    clock_.Claim(place);
    Execute();
    clock_.Leave();
  });
}

serialcomm::~serialcomm() {
  terminate_.store(true, std::memory_order_release);
  clock_.Outside([this] {
    if (thread_.joinable()) thread_.join();
  });
  clock_.Leave();
  port_.store(nullptr, std::memory_order_release);
  if (port_owner_) port_owner_->Close();
  port_owner_.reset();
}

// --- The port -------------------------------------------------------------

bool serialcomm::OpenPort(int number) {
  const auto name = PortDeviceName(number, options_.port_names);
  if (name.empty()) {
    last_open_error_ = {PortErrc::kInvalidName, 0, "No such port number " + std::to_string(number)};
    return false;
  }
  return OpenPortNamed(name);
}

bool serialcomm::OpenPortNamed(std::string_view device_name) {
  if (PortOpen()) ClosePort();
  if (!options_.open_port) return AttachPort(OpenPlatformPort(device_name, clock_));
  return AttachPort(options_.open_port(device_name, clock_));
}

bool serialcomm::AttachPort(PortOpenResult opened) {
  last_open_error_ = opened.status;
  if (!opened.status.ok() || !opened.port) return false;
  port_owner_ = std::move(opened.port);
  port_lost_.store(false, std::memory_order_release);
  port_.store(port_owner_.get(), std::memory_order_release);
  return true;
}

bool serialcomm::EnsurePortOpen(int number) {
  // A vanished device is closed and opened afresh: the adapter may be back.
  if (PortOpen() && PortLost()) ClosePort();
  if (!PortOpen() && !OpenPort(number)) return false;
  ResumeWorker();
  OpenCommEvents(false);
  PurgeBuffers(true, true, kNoTimeout, false);
  return true;
}

void serialcomm::ClosePort() {
  if (!PortOpen()) return;
  SetDtr(false, kNoTimeout, true);
  SetRts(false, kNoTimeout, true);
  CloseCommEvents(false);
  PauseForClose();
  // The worker is paused now and touches nothing: a wait that a pumped
  // handler interrupted with this close would otherwise never see its 3.
  CompleteOutstanding();
  // A close run by a handler inside one of this close's waits has done the rest.
  if (!port_owner_) return;
  port_.store(nullptr, std::memory_order_release);
  port_owner_->DisarmEvents();
  port_owner_->Close();
  port_owner_.reset();
  EventsOpen.store(false, std::memory_order_release);
  port_lost_.store(false, std::memory_order_release);
}

// Unlike PauseWorker, never refused: a close reached from inside a pumped
// ResumeWorker must still find the worker paused before the port is freed.
// The resume under way is let through first, or the worker would take both
// requests in one pass and end up running.
void serialcomm::PauseForClose() {
  AwaitFlagCleared(ResumeRequest, true);
  if (IsPaused()) return;
  PauseRequest.store(true, std::memory_order_release);
  AwaitFlagCleared(PauseRequest, true);
}

void serialcomm::CompleteOutstanding() {
  for (auto* word : {&EventsRequest, &RtsRequest, &DtrRequest, &PurgeRequest}) {
    auto v = word->load(std::memory_order_acquire);
    if (Posted(v)) word->store(kDone, std::memory_order_release);
  }
  auto w = WriteRequest.load(std::memory_order_acquire);
  write_in_flight_.store(false, std::memory_order_release);
  if (Posted(w)) {
    write_failed_.store(true, std::memory_order_relaxed);
    WriteRequest.store(kDone, std::memory_order_release);
  }
}

void serialcomm::SetLineSpeed(std::uint32_t baud, bool rts_on) {
  if (port_owner_) (void)port_owner_->SetLineSpeed(baud, rts_on);
}

void serialcomm::OperatorDid(OperatorStep step) {
  if (port_owner_ && port_owner_->Capabilities().operator_steps) port_owner_->OnOperatorStep(step);
}

PortCapabilities serialcomm::Capabilities() const {
  return port_owner_ ? port_owner_->Capabilities() : PortCapabilities{};
}

// --- Requests -------------------------------------------------------------

bool serialcomm::Await(std::atomic<std::uint16_t>& word, std::uint16_t posted, milliseconds timeout,
                       bool pump) {
  // A paused worker without a port (closed by a handler this wait pumped)
  // would never answer: the request fails at once instead.
  if (!PortOpen() && IsPaused()) {
    word.store(kIdle, std::memory_order_release);
    return false;
  }
  WaitFor(
      [&] {
        return word.load(std::memory_order_acquire) == kDone ||
               terminate_.load(std::memory_order_acquire);
      },
      Deadline(timeout), kHandshakeLook, pump);
  if (word.load(std::memory_order_acquire) == kDone) {
    word.store(kIdle, std::memory_order_release);
    return true;
  }
  if (terminate_.load(std::memory_order_acquire)) return false;
  // The time-out ran out: withdraw the request unless the worker finished it
  // meanwhile. A write already issued (2) runs on; the worker finds the 0 and
  // leaves it.
  for (std::uint16_t seen : {posted, kIssued}) {
    if (word.compare_exchange_strong(seen, kIdle, std::memory_order_acq_rel)) return false;
    if (seen == kDone) {
      word.store(kIdle, std::memory_order_release);
      return true;
    }
  }
  return false;
}

bool serialcomm::AwaitFlagCleared(std::atomic<bool>& flag, bool pump) {
  WaitFor(
      [&] {
        return !flag.load(std::memory_order_acquire) || terminate_.load(std::memory_order_acquire);
      },
      Clock::kNever, kPauseCheck, pump);
  return !flag.load(std::memory_order_acquire);
}

Clock::Instant serialcomm::Deadline(milliseconds timeout) {
  return timeout == kNoTimeout ? Clock::kNever : clock_.Now() + timeout;
}

// Every wait of the owner's thread for the worker. With the pump, the window
// handles its events at every look.
bool serialcomm::WaitFor(const std::function<bool()>& done, Clock::Instant deadline,
                         milliseconds look, bool pump) {
  if (!pump || !options_.pump) return clock_.WaitUntil(done, deadline, look);
  while (!done() && clock_.Now() < deadline) {
    options_.pump();
    clock_.SleepUntil(std::min(clock_.Now() + look, deadline));
  }
  return done();
}

void serialcomm::OpenCommEvents(bool pump) {
  Reentry guard(*this, kEvents);
  if (guard.refused() || AreEventsOpen()) return;
  EventsRequest.store(kOpen, std::memory_order_release);
  Await(EventsRequest, kOpen, kNoTimeout, pump);
}

void serialcomm::CloseCommEvents(bool pump) {
  Reentry guard(*this, kEvents);
  if (guard.refused() || !AreEventsOpen()) return;
  EventsRequest.store(kClose, std::memory_order_release);
  Await(EventsRequest, kClose, kNoTimeout, pump);
}

bool serialcomm::ModemRequest(Kind kind, std::atomic<std::uint16_t>& word, bool on,
                              milliseconds timeout, bool pump) {
  Reentry guard(*this, kind);
  if (guard.refused()) return false;
  const std::uint16_t value = on ? kOn : kOff;
  word.store(value, std::memory_order_release);
  return Await(word, value, timeout, pump);
}

bool serialcomm::SetRts(bool on, milliseconds timeout, bool pump) {
  return ModemRequest(kRts, RtsRequest, on, timeout, pump);
}

bool serialcomm::SetDtr(bool on, milliseconds timeout, bool pump) {
  return ModemRequest(kDtr, DtrRequest, on, timeout, pump);
}

bool serialcomm::SendBytes(const std::uint8_t* bytes, std::uint16_t count, milliseconds timeout,
                           bool pump) {
  if (count == 0 || bytes == nullptr) return false;
  Reentry guard(*this, kWrite);
  if (guard.refused()) return false;
  // A write abandoned by an earlier time-out may still be using the copy.
  WaitFor(
      [this] {
        return !write_in_flight_.load(std::memory_order_acquire) ||
               terminate_.load(std::memory_order_acquire);
      },
      Deadline(timeout), kHandshakeLook, pump);
  if (write_in_flight_.load(std::memory_order_acquire) ||
      terminate_.load(std::memory_order_acquire))
    return false;
  write_copy_.assign(bytes, bytes + count);
  WriteData.store(write_copy_.data(), std::memory_order_relaxed);
  WriteLength.store(count, std::memory_order_relaxed);
  // Release: the worker that sees the 1 sees the data and length with it.
  WriteRequest.store(kPosted, std::memory_order_release);
  if (!Await(WriteRequest, kPosted, timeout, pump)) return false;
  return !write_failed_.load(std::memory_order_relaxed);
}

bool serialcomm::PurgeBuffers(bool clear_transmit, bool clear_receive, milliseconds timeout,
                              bool pump) {
  Reentry guard(*this, kPurge);
  if (guard.refused()) return false;
  if (clear_transmit) {
    PurgeRequest.store(kTransmitQueue, std::memory_order_release);
    if (!Await(PurgeRequest, kTransmitQueue, timeout, pump)) return false;
  }
  if (clear_receive) {
    PurgeRequest.store(kReceiveQueue, std::memory_order_release);
    if (!Await(PurgeRequest, kReceiveQueue, timeout, pump)) return false;
  }
  return true;
}

void serialcomm::PauseWorker() {
  Reentry guard(*this, kPause);
  if (guard.refused() || IsPaused()) return;
  PauseRequest.store(true, std::memory_order_release);
  AwaitFlagCleared(PauseRequest, true);
}

void serialcomm::ResumeWorker() {
  Reentry guard(*this, kPause);
  if (guard.refused() || !IsPaused()) return;
  ResumeRequest.store(true, std::memory_order_release);
  AwaitFlagCleared(ResumeRequest, true);
}

// --- The worker thread ----------------------------------------------------

void serialcomm::Execute() {
  NameThisThread("SerialComm");
  while (!terminate_.load(std::memory_order_acquire)) {
    if (!Paused.load(std::memory_order_relaxed))
      ServiceRequests(port_.load(std::memory_order_acquire));
    if (PauseRequest.load(std::memory_order_acquire)) {
      Paused.store(true, std::memory_order_release);
      PauseRequest.store(false, std::memory_order_release);
    }
    if (ResumeRequest.load(std::memory_order_acquire)) {
      Paused.store(false, std::memory_order_release);
      ResumeRequest.store(false, std::memory_order_release);
    }
    clock_.SleepFor(kWorkerPass);
  }
}

// The worker moves a word from the value it serviced to 3. A caller that
// withdrew the request after its time-out has put 0 there, which stays.
bool serialcomm::Complete(std::atomic<std::uint16_t>& word, std::uint16_t from) {
  return word.compare_exchange_strong(from, kDone, std::memory_order_acq_rel);
}

// Without a port, a request completes as if carried out: nothing can happen
// on the line, and the caller is not left waiting.
void serialcomm::ServiceRequests(Port* port) {
  const auto events = EventsRequest.load(std::memory_order_acquire);
  if (events == kOpen) {
    ArmedMask = kArmedEventMask;
    if (port) (void)port->ArmEvents(ArmedMask);
    EventsOpen.store(true, std::memory_order_release);
    Complete(EventsRequest, kOpen);
  } else if (events == kClose) {
    if (port) {
      port->DisarmEvents();
      (void)port->Purge(PortQueue::kTransmit);
      (void)port->Purge(PortQueue::kReceive);
    }
    EventsOpen.store(false, std::memory_order_release);
    Complete(EventsRequest, kClose);
  }

  if (const auto rts = RtsRequest.load(std::memory_order_acquire); Posted(rts)) {
    if (port) (void)port->SetModemLine(ModemLine::kRts, rts == kOn);
    Complete(RtsRequest, rts);
  }
  if (const auto dtr = DtrRequest.load(std::memory_order_acquire); Posted(dtr)) {
    if (port) (void)port->SetModemLine(ModemLine::kDtr, dtr == kOn);
    Complete(DtrRequest, dtr);
  }

  ServiceWrite(port);

  if (const auto purge = PurgeRequest.load(std::memory_order_acquire); Posted(purge)) {
    if (port)
      (void)port->Purge(purge == kTransmitQueue ? PortQueue::kTransmit : PortQueue::kReceive);
    Complete(PurgeRequest, purge);
  }

  if (EventsOpen.load(std::memory_order_relaxed) && port && !PortLost()) {
    const auto poll = port->PollEvents();
    if (poll.state == EventPoll::State::kGone) {
      LosePort(poll.status);
    } else if (poll.state == EventPoll::State::kFired) {
      EventMask = poll.mask;
      ActOnEvents(port, EventMask);
      if (!PortLost()) (void)port->RearmEvents();
    }
  }
}

void serialcomm::ServiceWrite(Port* port) {
  if (WriteRequest.load(std::memory_order_acquire) == kPosted &&
      !write_in_flight_.load(std::memory_order_acquire)) {
    // Claim the request before touching the copy; a caller that withdrew
    // it in the meantime keeps it.
    write_in_flight_.store(true, std::memory_order_seq_cst);
    std::uint16_t posted = kPosted;
    if (!WriteRequest.compare_exchange_strong(posted, kIssued, std::memory_order_acq_rel)) {
      write_in_flight_.store(false, std::memory_order_release);
      return;
    }
    if (port == nullptr) return FinishWrite(true);
    const std::span<const std::uint8_t> bytes(WriteData.load(std::memory_order_relaxed),
                                              WriteLength.load(std::memory_order_relaxed));
    if (auto started = port->StartWrite(bytes); !started.ok()) {
      if (started.code == PortErrc::kGone) LosePort(started);
      return FinishWrite(true);
    }
  }
  if (!write_in_flight_.load(std::memory_order_acquire)) return;
  if (port == nullptr) return FinishWrite(true);
  PortStatus failure;
  switch (port->PollWrite(&failure)) {
    case WriteState::kPending:
      return;
    case WriteState::kComplete:
      return FinishWrite(false);
    case WriteState::kFailed:
      if (failure.code == PortErrc::kGone) LosePort(failure);
      return FinishWrite(true);
  }
}

// A failed write ends like a finished one, with the failure for its caller:
// every caller waits without a limit and would otherwise wait for ever.
void serialcomm::FinishWrite(bool failed) {
  write_failed_.store(failed, std::memory_order_relaxed);
  write_in_flight_.store(false, std::memory_order_release);
  Complete(WriteRequest, kIssued);
}

// The mask is compared as a whole: a wait that ended with several events at
// once is only re-armed, and its bytes are read at the next EV_RXCHAR.
void serialcomm::ActOnEvents(Port* port, std::uint32_t mask) {
  switch (mask) {
    case kEventRxChar:
      Drain(port);
      break;
    case kEventError:
      (void)port->Purge(PortQueue::kReceive);
      (void)port->ClearError();
      break;
    default:  // a break, or several events together
      break;
  }
}

void serialcomm::Drain(Port* port) {
  for (;;) {
    const auto read = port->ReadByte();
    switch (read.state) {
      case ReadResult::State::kByte:
        // Read once per byte: the owner may swap the callback at any time.
        if (auto* sink = ReceiveCallback.load(std::memory_order_acquire))
          sink->ReceiveByte(read.byte);
        continue;
      case ReadResult::State::kEmpty:
        return;
      case ReadResult::State::kFailed:
        read_failures_.fetch_add(1, std::memory_order_acq_rel);
        Report(WorkerEvent::kReadFailed, read.status);
        return;
      case ReadResult::State::kGone:
        LosePort(read.status);
        return;
      case ReadResult::State::kLineError:
        // As the Windows driver's EV_ERR: the reply under way is damaged.
        line_errors_.fetch_add(1, std::memory_order_acq_rel);
        ActOnEvents(port, kEventError);
        return;
    }
  }
}

// A vanished device is reported once and then left alone: polling it again
// would only fail again every pass. Requests still complete, writes as failed.
void serialcomm::LosePort(const PortStatus& status) {
  if (port_lost_.exchange(true, std::memory_order_acq_rel)) return;
  Report(WorkerEvent::kPortLost, status);
}

void serialcomm::Report(WorkerEvent event, const PortStatus& status) {
  if (options_.report) options_.report(event, status);
}

}  // namespace orv::serial
