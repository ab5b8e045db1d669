#pragma once
// A port whose line the test scripts: events to fire, bytes to receive,
// writes that complete, stall or fail. It records every call the worker
// makes, in order. Calls come from the worker thread, the script from the
// test's, so everything sits under one lock.
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "serial/port.h"
#include "serial/port_backends.h"

namespace orv::serial::testing {

class FakePort final : public Port {
 public:
  struct Script {
    bool fire_on_bytes = true;  // queued bytes fire EV_RXCHAR by themselves
    bool fail_write_start = false;
    bool fail_write_poll = false;
    bool stall_writes = false;             // writes stay pending until released
    Clock::Instant stall_writes_until{0};  // or until the port's clock reaches this
    bool fail_reads = false;               // every read fails
    bool gone = false;                     // the device has vanished
    bool line_error_next = false;          // the next read meets a framing error
  };

  explicit FakePort(Clock& clock) : clock_(&clock) {}
  ~FakePort() override;

  PortCapabilities Capabilities() const override { return {true, true, true}; }

  PortStatus SetLineSpeed(std::uint32_t baud, bool rts_on) override {
    Log("speed " + std::to_string(baud) + (rts_on ? " rts" : ""));
    return {};
  }
  PortStatus SetModemLine(ModemLine line, bool on) override {
    Log(std::string(line == ModemLine::kRts ? "rts" : "dtr") + (on ? " on" : " off"));
    return {};
  }
  PortStatus StartWrite(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(mutex_);
    log_.push_back("write " + std::to_string(bytes.size()));
    if (script_.gone) return {PortErrc::kGone, 5, "gone"};
    if (script_.fail_write_start) return {PortErrc::kSystem, 22, "write refused"};
    pending_ = bytes;
    return {};
  }
  WriteState PollWrite(PortStatus* failure) override {
    std::lock_guard lock(mutex_);
    if (script_.stall_writes || clock_->Now() < script_.stall_writes_until)
      return WriteState::kPending;
    if (script_.fail_write_poll) {
      if (failure) *failure = {PortErrc::kSystem, 5, "write failed"};
      return WriteState::kFailed;
    }
    // Read the bytes only now, as a driver would, long after StartWrite.
    written_.emplace_back(pending_.begin(), pending_.end());
    return WriteState::kComplete;
  }
  PortStatus Purge(PortQueue queue) override {
    std::lock_guard lock(mutex_);
    log_.push_back(queue == PortQueue::kTransmit ? "purge tx" : "purge rx");
    if (queue == PortQueue::kReceive) rx_.clear();
    return {};
  }
  PortStatus ArmEvents(std::uint32_t mask) override {
    Log("arm " + std::to_string(mask));
    return {};
  }
  EventPoll PollEvents() override {
    std::lock_guard lock(mutex_);
    ++polls_;
    if (script_.gone) return {EventPoll::State::kGone, 0, {PortErrc::kGone, 5, "gone"}};
    if (!events_.empty()) {
      auto mask = events_.front();
      events_.pop_front();
      return {EventPoll::State::kFired, mask, {}};
    }
    if (script_.fire_on_bytes && !rx_.empty()) return {EventPoll::State::kFired, kEventRxChar, {}};
    return {};
  }
  PortStatus RearmEvents() override { return {}; }
  void DisarmEvents() override { Log("disarm"); }
  ReadResult ReadByte() override {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (script_.fail_reads)
      return {ReadResult::State::kFailed, 0, {PortErrc::kSystem, 31, "read failed"}};
    if (rx_.empty()) return {};
    if (std::exchange(script_.line_error_next, false))
      return {ReadResult::State::kLineError, 0, {PortErrc::kSystem, 5, "framing error"}};
    auto b = rx_.front();
    rx_.pop_front();
    return {ReadResult::State::kByte, b, {}};
  }
  PortStatus ClearError() override {
    Log("clear error");
    return {};
  }
  void Close() override { Log("close"); }

  // --- The test's side ---
  void Edit(auto change) {
    std::lock_guard lock(mutex_);
    change(script_);
  }
  void Receive(std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    rx_.insert(rx_.end(), bytes.begin(), bytes.end());
  }
  void Fire(std::uint32_t mask) {
    std::lock_guard lock(mutex_);
    events_.push_back(mask);
  }
  std::vector<std::string> TakeLog() {
    std::lock_guard lock(mutex_);
    return std::exchange(log_, {});
  }
  std::vector<std::vector<std::uint8_t>> Written() {
    std::lock_guard lock(mutex_);
    return written_;
  }
  std::size_t Queued() {
    std::lock_guard lock(mutex_);
    return rx_.size();
  }
  bool EventsPending() {
    std::lock_guard lock(mutex_);
    return !events_.empty();
  }
  long Polls() {
    std::lock_guard lock(mutex_);
    return polls_;
  }
  long Reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  void Log(std::string entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
  }

  Clock* clock_;
  std::mutex mutex_;
  Script script_;
  std::vector<std::string> log_;
  std::deque<std::uint8_t> rx_;
  std::deque<std::uint32_t> events_;
  std::span<const std::uint8_t> pending_;
  std::vector<std::vector<std::uint8_t>> written_;
  long polls_ = 0;
  long reads_ = 0;
};

// What the last destroyed fake had logged since its last TakeLog.
inline std::vector<std::string>& LastClosedLog() {
  static std::vector<std::string> log;
  return log;
}

inline FakePort::~FakePort() {
  LastClosedLog() = log_;
}

// The worker's port opener for these tests: each opening hands out a new
// FakePort and keeps a pointer to it for the test (the worker owns it).
inline FakePort*& LastFakePort() {
  static FakePort* last = nullptr;
  return last;
}

inline PortFactory FakePortOpener() {
  return [](std::string_view, Clock& clock) {
    auto port = std::make_unique<FakePort>(clock);
    LastFakePort() = port.get();
    return PortOpenResult{std::move(port), {}};
  };
}

}  // namespace orv::serial::testing
