#pragma once
// The real worker on one end of a pseudo-terminal and a scripted unit on the
// other, both on one virtual clock (the pair hands every byte over before
// the side that wrote it goes on, see tests/serial/pty_pair.h). A pty
// carries no modem lines, so the port is wrapped in one that writes every
// line change, purge and write into one log, in the order the worker made
// them, together with the host's status window, sleeps and messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock/virtual_clock.h"
#include "core/posix/reg_file_store.h"
#include "pty_pair.h"
#include "sequences/unit_link.h"
#include "serial/port_backends.h"
#include "serial/reply_buffer.h"
#include "serial/serialcomm.h"
#include "settled_pty_port.h"
#include "temp_folder.h"
#include "ui/configuration_pages.h"

namespace orv::testing {

class EventLog {
 public:
  void Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The events from the last one equal to marker on, marker included.
  std::vector<std::string> Since(const std::string& marker) const {
    auto all = Events();
    for (auto i = all.size(); i-- > 0;)
      if (all[i] == marker) return {all.begin() + static_cast<std::ptrdiff_t>(i), all.end()};
    return {};
  }
  // The frames written to the line, in hex.
  std::vector<std::string> Sends() const {
    std::vector<std::string> sends;
    for (const auto& e : Events())
      if (e.rfind("send ", 0) == 0) sends.push_back(e.substr(5));
    return sends;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

inline std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (auto b : bytes) {
    char part[4];
    std::snprintf(part, sizeof part, out.empty() ? "%02X" : " %02X", b);
    out += part;
  }
  return out;
}

// The platform's port, with every request of the worker written to a log.
class RecordingPort final : public serial::Port {
 public:
  RecordingPort(std::unique_ptr<serial::Port> inner, EventLog& log)
      : inner_(std::move(inner)), log_(log) {}

  serial::PortCapabilities Capabilities() const override { return inner_->Capabilities(); }
  serial::PortStatus SetLineSpeed(std::uint32_t baud, bool rts_on) override {
    Log("speed " + std::to_string(baud) + (rts_on ? " rts on" : " rts off"));
    return inner_->SetLineSpeed(baud, rts_on);
  }
  serial::PortStatus SetModemLine(serial::ModemLine line, bool on) override {
    Log(std::string(line == serial::ModemLine::kRts ? "rts" : "dtr") + (on ? " on" : " off"));
    return inner_->SetModemLine(line, on);
  }
  serial::PortStatus StartWrite(std::span<const std::uint8_t> bytes) override {
    Log("send " + Hex(bytes));
    return inner_->StartWrite(bytes);
  }
  serial::WriteState PollWrite(serial::PortStatus* failure) override {
    return inner_->PollWrite(failure);
  }
  serial::PortStatus Purge(serial::PortQueue queue) override {
    Log(queue == serial::PortQueue::kTransmit ? "purge tx" : "purge rx");
    return inner_->Purge(queue);
  }
  serial::PortStatus ArmEvents(std::uint32_t mask) override { return inner_->ArmEvents(mask); }
  serial::EventPoll PollEvents() override { return inner_->PollEvents(); }
  serial::PortStatus RearmEvents() override { return inner_->RearmEvents(); }
  void DisarmEvents() override { inner_->DisarmEvents(); }
  serial::ReadResult ReadByte() override { return inner_->ReadByte(); }
  serial::PortStatus ClearError() override { return inner_->ClearError(); }
  void Close() override { inner_->Close(); }

 private:
  void Log(std::string event) { log_.Add(std::move(event)); }
  std::unique_ptr<serial::Port> inner_;
  EventLog& log_;
};

// The worker's port opener for the bench: the platform's port, settled on
// the pair and logged.
inline serial::PortFactory RecordingPortOpener(serial::testing::PtyPair& pty, EventLog& log) {
  return [settled = serial::testing::SettledPortOpener(pty), &log](std::string_view name,
                                                                   Clock& clock) {
    auto opened = settled(name, clock);
    if (opened.port) opened.port = std::make_unique<RecordingPort>(std::move(opened.port), log);
    return opened;
  };
}

// A reply frame as a unit sends it, with its own address.
inline std::vector<std::uint8_t> UnitFrame(std::uint32_t address, std::vector<std::uint8_t> data) {
  std::vector<std::uint8_t> frame(data.size() + 6);
  frame[0] = 0x01;
  frame[1] = static_cast<std::uint8_t>(frame.size());
  frame[2] = static_cast<std::uint8_t>(address >> 16);
  frame[3] = static_cast<std::uint8_t>(address >> 8);
  frame[4] = static_cast<std::uint8_t>(address);
  std::copy(data.begin(), data.end(), frame.begin() + 5);
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < frame.size(); ++i)
    sum = static_cast<std::uint8_t>(sum + frame[i]);
  frame.back() = static_cast<std::uint8_t>(~sum);
  return frame;
}

// An Identify reply of 11, 13 or 16 bytes.
inline std::vector<std::uint8_t> IdentifyReply(std::uint32_t serial, std::uint16_t version,
                                               std::uint8_t unitType, std::size_t length = 11) {
  std::vector<std::uint8_t> data{0x00, static_cast<std::uint8_t>(version >> 8),
                                 static_cast<std::uint8_t>(version), unitType};
  data.resize(length - 6, 0x00);
  return UnitFrame(serial, data);
}

inline std::vector<std::uint8_t> Ack(std::uint8_t status = 0x02) {
  return UnitFrame(0, {status});
}

// Reads request frames from the pty's master and answers each by its
// command from a table; a command without an entry gets no answer. It looks
// at the line every 5 ms of the clock, which it takes part in from its
// construction.
class ScriptedUnit {
 public:
  ScriptedUnit(serial::testing::PtyPair& pty, Clock& clock) : pty_(pty), clock_(clock) {
    const Clock::Reservation place = clock_.Reserve();
    thread_ = std::thread([this, place] {
      clock_.Claim(place);
      Run();
      clock_.Leave();
    });
  }
  ~ScriptedUnit() {
    stop_ = true;
    clock_.Outside([this] { thread_.join(); });
  }

  void Answer(std::uint8_t command, std::vector<std::uint8_t> reply) {
    std::lock_guard lock(mutex_);
    answers_[command] = std::move(reply);
  }
  void Silence(std::uint8_t command) {
    std::lock_guard lock(mutex_);
    answers_.erase(command);
  }

 private:
  void Run() {
    std::vector<std::uint8_t> pending;
    for (; !stop_; clock_.SleepFor(std::chrono::milliseconds(5))) {
      std::uint8_t buffer[256];
      const auto n = ::read(pty_.master(), buffer, sizeof buffer);
      if (n <= 0) continue;
      pending.insert(pending.end(), buffer, buffer + n);
      // Skip to a start byte, then take whole frames by their length byte.
      while (!pending.empty()) {
        if (pending[0] != 0x01) {
          pending.erase(pending.begin());
          continue;
        }
        if (pending.size() < 2 || pending.size() < pending[1]) break;
        const std::size_t length = pending[1] < 6 ? 1 : pending[1];
        if (length >= 6) Respond(pending[5]);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
      }
    }
  }
  void Respond(std::uint8_t command) {
    std::vector<std::uint8_t> reply;
    {
      std::lock_guard lock(mutex_);
      auto it = answers_.find(command);
      if (it == answers_.end()) return;
      reply = it->second;
    }
    if (!pty_.Send(reply)) ADD_FAILURE() << "unit could not answer";
  }

  serial::testing::PtyPair& pty_;
  Clock& clock_;
  std::mutex mutex_;
  std::map<std::uint8_t, std::vector<std::uint8_t>> answers_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Message {
  std::string text;
  unsigned flags;
};

// The operator confirms every message; the fixed delays are logged, not
// waited out, as the scripted unit does not need them.
class RecordingHost final : public RunHost {
 public:
  RecordingHost(EventLog& log, Clock& clock) : RunHost(clock), log_(log) {}
  Answer Ask(std::string_view text, unsigned flags) override {
    messages.push_back({std::string(text), flags});
    log_.Add("ask " + std::string(text));
    return Answer::Ok;
  }
  void ShowStatusLine(std::string_view) override {}
  void ShowStatusWindow(std::string_view text) override { log_.Add("status " + std::string(text)); }
  void HideStatusWindow() override { log_.Add("status hidden"); }
  void ProcessEvents() override {}
  void SetRunControls(bool, std::string_view) override {}
  bool ResetParametersChecked() override { return false; }
  void Sleep(std::chrono::milliseconds duration) override {
    log_.Add("sleep " + std::to_string(duration.count()));
  }

  std::vector<Message> messages;

 private:
  EventLog& log_;
};

// Texts name their id and the capacity they were fetched with.
class IdTexts final : public LanguageLibrary {
 public:
  std::string FetchText(int id, std::size_t capacity) const override {
    return "T" + std::to_string(id) + "/" + std::to_string(capacity);
  }
};

inline constexpr int kComPort = 3;

class UnitBench : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    auto opened = OpenSettingsFile(temp.path() / "settings.reg");
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    settings = std::move(opened).value();
  }

  serial::SerialOptions Options() {
    serial::SerialOptions options;
    options.port_names = [this](std::string_view com) -> std::optional<std::string> {
      if (com == "COM3") return device;
      return std::nullopt;
    };
    options.pump = [this] {
      if (onPump) onPump();
    };
    options.open_port = RecordingPortOpener(pty, log);
    options.clock = &clock;
    return options;
  }

  TempFolder temp;
  std::unique_ptr<SettingsStore> settings;
  serial::testing::PtyPair pty;
  std::string device = pty.slave_name();
  EventLog log;
  VirtualClock clock;
  ClockParticipant participant{clock};  // the test's own thread, from the start
  ScriptedUnit unit{pty, clock};
  RecordingHost host{log, clock};
  IdTexts texts;
  serial::ReplyBuffer reply;
  ExchangeGate gate;
  std::function<void()> onPump;  // runs inside every pumped wait of the worker
  serial::serialcomm worker{Options()};
  UnitLink link{worker, reply, texts, host, gate};
  ui::ConfigurationPages pages;  // the configuration pages as the window keeps them
};

}  // namespace orv::testing
