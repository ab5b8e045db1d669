#pragma once
// The serial worker: one thread that performs every write, purge, modem-line
// change and read on the open port. The user-interface thread posts each
// request through a hand-shake word of its own kind (0 idle, 1 or 2 posted,
// 3 done) and waits for the worker, pumping the window's messages when asked
// to. Received bytes go, one at a time and on the worker thread, to the
// receive callback.
//
// Every member function except those marked "worker thread" is for the one
// thread that owns this object (the window's, the command line's, a test's).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "clock/clock.h"
#include "serial/port.h"
#include "serial/port_backends.h"
#include "serial/port_names.h"

namespace orv::serial {

// Keeps the window alive while a wait runs (the window processes its events).
using MessagePump = std::function<void()>;

// Receives every byte the worker reads, on the worker thread. It must stay
// alive until it is replaced and the worker has been stopped or paused.
class ReceiveSink {
 public:
  virtual void ReceiveByte(std::uint8_t byte) = 0;

 protected:
  ~ReceiveSink() = default;
};

enum class WorkerEvent {
  kReadFailed,  // a read failed while draining; reported once per drain
  kPortLost,    // the device vanished; reported once, then the port is left alone
};
// Caption of the read-failure report, as the operator knows it.
inline constexpr std::string_view kReadFailureCaption = "GetLastError";

// Runs on the worker thread and must not wait for the user-interface thread
// (that thread may be in a wait that does not pump): queue the report to it.
using WorkerReport = std::function<void(WorkerEvent event, const PortStatus& status)>;

// Opens a device name: the program's backend table, or a test's own port.
using PortOpener = PortFactory;

struct SerialOptions {
  PortNameLookup port_names;  // the settings' Ports entries; none means platform names only
  MessagePump pump;           // none for the command line and tests
  WorkerReport report;        // none: reports are only counted
  PortOpener open_port;       // none: the platform's own ports only
  // Every pass of the worker and every wait for it. The thread that makes
  // the worker and the worker's thread take part in it.
  Clock* clock = &SteadyClock();
};

// A wait without a limit, which is what every caller in the program uses.
inline constexpr std::chrono::milliseconds kNoTimeout{0};

class serialcomm {
 public:
  explicit serialcomm(SerialOptions options = {});
  ~serialcomm();  // ends the thread, waits for it, then closes the port
  serialcomm(const serialcomm&) = delete;
  serialcomm& operator=(const serialcomm&) = delete;

  // --- The port ---------------------------------------------------------
  // Opens COMn (through the Ports entries) or a device name with the fixed
  // line settings: 1200 baud 8N1, no flow control, DTR and RTS off.
  bool OpenPort(int number);
  bool OpenPortNamed(std::string_view device_name);
  // Opens the port if it is not open (or has vanished), then resumes the
  // worker, arms reception and purges both queues. False: the caller shows
  // message 540; LastOpenError() says why.
  bool EnsurePortOpen(int number);
  // Drops DTR and RTS, stops reception, pauses the worker, closes the port.
  void ClosePort();
  // Applied at once by this thread; results are ignored, as nothing can be
  // done about them mid-sequence.
  void SetLineSpeed(std::uint32_t baud, bool rts_on);
  // The operator confirmed a prompt that asks for a step at the unit: a port
  // that can act on it (a simulated unit's) does the step; any other port
  // is left alone. Applied at once by this thread, like SetLineSpeed.
  void OperatorDid(OperatorStep step);

  bool PortOpen() const { return port_owner_ != nullptr; }
  PortCapabilities Capabilities() const;
  const PortStatus& LastOpenError() const { return last_open_error_; }
  Clock& clock() const { return clock_; }

  // --- Requests to the worker -------------------------------------------
  // Each fails at once (those with a result return false) when a request of
  // its own kind is already being waited for (a handler run by the pump
  // inside that wait), and when the worker is paused with no port open
  // (nothing would ever answer).
  void OpenCommEvents(bool pump);
  void CloseCommEvents(bool pump);
  bool SetRts(bool on, std::chrono::milliseconds timeout, bool pump);
  bool SetDtr(bool on, std::chrono::milliseconds timeout, bool pump);
  // False when the write failed, the count is 0, the time-out ran out or the
  // port closed under it. The bytes are copied, so the caller's buffer is
  // free as soon as this returns.
  bool SendBytes(const std::uint8_t* bytes, std::uint16_t count, std::chrono::milliseconds timeout,
                 bool pump);
  bool PurgeBuffers(bool clear_transmit, bool clear_receive, std::chrono::milliseconds timeout,
                    bool pump);
  void PauseWorker();
  void ResumeWorker();
  // None: received bytes are read and dropped.
  void SetReceiveCallback(ReceiveSink* sink) {
    ReceiveCallback.store(sink, std::memory_order_release);
  }

  bool IsPaused() const { return Paused.load(std::memory_order_acquire); }
  bool AreEventsOpen() const { return EventsOpen.load(std::memory_order_acquire); }
  // The device vanished; the next EnsurePortOpen closes and reopens it.
  bool PortLost() const { return port_lost_.load(std::memory_order_acquire); }
  // Reports made so far, with or without a report callback.
  unsigned ReadFailures() const { return read_failures_.load(std::memory_order_acquire); }
  // Line errors met while reading (backends that mark them in the data).
  unsigned LineErrors() const { return line_errors_.load(std::memory_order_acquire); }

 private:
  enum Kind { kEvents, kRts, kDtr, kWrite, kPurge, kPause, kKinds };
  class Reentry;

  bool Await(std::atomic<std::uint16_t>& word, std::uint16_t posted,
             std::chrono::milliseconds timeout, bool pump);
  bool AwaitFlagCleared(std::atomic<bool>& flag, bool pump);
  bool WaitFor(const std::function<bool()>& done, Clock::Instant deadline,
               std::chrono::milliseconds look, bool pump);
  Clock::Instant Deadline(std::chrono::milliseconds timeout);
  bool ModemRequest(Kind kind, std::atomic<std::uint16_t>& word, bool on,
                    std::chrono::milliseconds timeout, bool pump);
  bool AttachPort(PortOpenResult opened);
  void PauseForClose();
  void CompleteOutstanding();

  // Worker thread.
  void Execute();
  void ServiceRequests(Port* port);
  void ServiceWrite(Port* port);
  void FinishWrite(bool failed);
  void ActOnEvents(Port* port, std::uint32_t mask);
  void Drain(Port* port);
  void LosePort(const PortStatus& status);
  void Report(WorkerEvent event, const PortStatus& status);
  static bool Complete(std::atomic<std::uint16_t>& word, std::uint16_t from);

  SerialOptions options_;
  Clock& clock_;
  std::unique_ptr<Port> port_owner_;  // this thread only
  std::atomic<Port*> port_{nullptr};  // what the worker uses
  PortStatus last_open_error_;
  std::array<bool, kKinds> waiting_{};  // a wait of that kind is under way

  // The hand-shake words and what the worker reports through them.
  std::atomic<bool> EventsOpen{false};
  std::atomic<std::uint16_t> EventsRequest{0};
  std::atomic<std::uint16_t> RtsRequest{0};
  std::atomic<std::uint16_t> DtrRequest{0};
  std::atomic<std::uint16_t> WriteRequest{0};
  std::atomic<const std::uint8_t*> WriteData{nullptr};
  std::atomic<std::uint16_t> WriteLength{0};
  std::atomic<std::uint16_t> PurgeRequest{0};
  std::atomic<bool> Paused{true};
  std::atomic<bool> PauseRequest{false};
  std::atomic<bool> ResumeRequest{false};
  std::atomic<ReceiveSink*> ReceiveCallback{nullptr};

  // A write keeps its own copy of the bytes: a write abandoned by its
  // time-out runs on after its caller has returned, and the next write
  // waits until it has finished before reusing the copy.
  std::vector<std::uint8_t> write_copy_;
  std::atomic<bool> write_in_flight_{false};
  std::atomic<bool> write_failed_{false};

  // Worker thread only.
  std::uint32_t EventMask = 0;
  std::uint32_t ArmedMask = 0;

  std::atomic<bool> port_lost_{false};
  std::atomic<unsigned> read_failures_{0};
  std::atomic<unsigned> line_errors_{0};
  std::atomic<bool> terminate_{false};
  std::thread thread_;
};

}  // namespace orv::serial
