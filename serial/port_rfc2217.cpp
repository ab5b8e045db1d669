#include "serial/port_rfc2217.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "serial/character_time.h"
#include "serial/rfc2217_stream.h"
#include "serial/tcp_stream.h"

namespace orv::serial {
namespace {

using namespace rfc2217;
using namespace std::string_view_literals;

// How often a wait for the server looks at the connection.
constexpr Clock::Instant kLook = std::chrono::milliseconds{1};
constexpr std::size_t kReceiveChunk = 512;

const char* CommandName(Command command) {
  switch (command) {
    case Command::kSetBaudRate:
      return "SET-BAUDRATE";
    case Command::kSetDataSize:
      return "SET-DATASIZE";
    case Command::kSetParity:
      return "SET-PARITY";
    case Command::kSetStopSize:
      return "SET-STOPSIZE";
    case Command::kSetControl:
      return "SET-CONTROL";
    case Command::kPurgeData:
      return "PURGE-DATA";
    default:
      return "COM-PORT-OPTION";
  }
}

// "3 s", or "200 ms" below a second.
std::string Duration(Clock::Instant t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

class Rfc2217Port final : public Port {
 public:
  Rfc2217Port(std::unique_ptr<TcpStream> stream, Clock& clock, const Rfc2217Timing& timing)
      : clock_(clock), timing_(timing), stream_(std::move(stream)) {}
  ~Rfc2217Port() override { Close(); }

  // The telnet session, the fixed line and the modem-line question; a
  // failure says what the server did not do.
  PortStatus Open();

  PortCapabilities Capabilities() const override {
    std::lock_guard lock(mutex_);
    return {modem_lines_, false, true, false};
  }

  // The server applies a new rate at once: bytes still queued at its end
  // would go out at the new rate, garbled. A write completes before its
  // bytes are surely gone (see StartWrite), so the change waits here until
  // every byte written has left the server's line.
  PortStatus SetLineSpeed(std::uint32_t baud, bool rts_on) override {
    std::unique_lock lock(mutex_);
    if (!AwaitLineEmpty(lock)) return failure_;
    const auto id = Ask(Command::kSetBaudRate, BaudValue(baud));
    if (!WaitAnswered(lock, id)) return failure_;
    // A line at another rate than the unit's is of no use: the port is
    // left as one that has gone, with the reason.
    if (const std::uint32_t set = BaudFrom(Take(id).value); set != baud) {
      Fail({PortErrc::kGone, 0,
            "The server set " + std::to_string(set) + " baud instead of " + std::to_string(baud)});
      return failure_;
    }
    baud_ = baud;
    if (auto dtr = DriveLine(lock, kDtrOff); !dtr.ok()) return dtr;
    return DriveLine(lock, rts_on ? kRtsOn : kRtsOff);
  }

  // A line that powers or resets the unit does not change under bytes still
  // going out.
  PortStatus SetModemLine(ModemLine line, bool on) override {
    std::unique_lock lock(mutex_);
    if (modem_lines_ && !AwaitLineEmpty(lock)) return failure_;
    if (line == ModemLine::kDtr) return DriveLine(lock, on ? kDtrOn : kDtrOff);
    return DriveLine(lock, on ? kRtsOn : kRtsOff);
  }

  // The data goes out with a marker behind it: a request for the present
  // rate, which the server answers only once it has handed every byte
  // before it to its line. The write is complete once the server has
  // answered and the bytes' own time on the line has passed since they were
  // written, as on a local port: the sequences' waits for a reply then count
  // from a moment the server holds the bytes, whatever the network's delay.
  // From the answer on, the bytes take their character times at most: what
  // must not overtake them (a new speed, DTR or RTS) waits for those.
  PortStatus StartWrite(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(mutex_);
    if (!stream_) return failure_;
    AppendData(outgoing_, bytes);
    write_marker_ = Ask(Command::kSetBaudRate, BaudValue(0), bytes.size());
    written_free_ = std::max(written_free_, clock_.Now()) +
                    static_cast<long>(bytes.size()) * CharacterTime(baud_);
    expected_.at(*write_marker_).written_done = written_free_;
    Flush();
    return stream_ ? PortStatus{} : failure_;
  }

  WriteState PollWrite(PortStatus* failure) override {
    std::lock_guard lock(mutex_);
    if (!write_marker_) return WriteState::kComplete;
    Pump();
    const auto marker = expected_.find(*write_marker_);
    if (marker == expected_.end() || !stream_) {
      write_marker_.reset();
      if (failure) *failure = failure_;
      return WriteState::kFailed;
    }
    if (!marker->second.answered || clock_.Now() < marker->second.written_done)
      return WriteState::kPending;
    expected_.erase(marker);
    write_marker_.reset();
    return WriteState::kComplete;
  }

  // The server's queues are purged as well as this end's. What the server
  // sent before it took the receive purge belongs to the purged past and is
  // dropped as it comes.
  PortStatus Purge(PortQueue queue) override {
    std::lock_guard lock(mutex_);
    if (!stream_) return failure_;
    if (queue == PortQueue::kTransmit) {
      Ask(Command::kPurgeData, std::array{kPurgeServerTransmit}, 0, true);
    } else {
      receiver_.line().clear();
      purge_ = Ask(Command::kPurgeData, std::array{kPurgeServerReceive}, 0, true);
    }
    Flush();
    return stream_ ? PortStatus{} : failure_;
  }

  PortStatus ArmEvents(std::uint32_t mask) override {
    std::lock_guard lock(mutex_);
    armed_mask_ = mask;
    return {};
  }

  EventPoll PollEvents() override {
    std::lock_guard lock(mutex_);
    if ((armed_mask_ & kEventRxChar) == 0) return {};
    Pump();
    if (!receiver_.line().empty()) return {EventPoll::State::kFired, kEventRxChar, {}};
    if (!stream_) return {EventPoll::State::kGone, 0, failure_};
    return {};
  }

  PortStatus RearmEvents() override { return {}; }
  void DisarmEvents() override {
    std::lock_guard lock(mutex_);
    armed_mask_ = 0;
  }

  ReadResult ReadByte() override {
    std::lock_guard lock(mutex_);
    auto& line = receiver_.line();
    if (line.empty()) Pump();
    if (line.empty()) {
      if (!stream_) return {ReadResult::State::kGone, 0, failure_};
      return {};
    }
    const LineItem item = line.front();
    line.pop_front();
    switch (item.kind) {
      case LineItem::Kind::kByte:
        return {ReadResult::State::kByte, item.byte, {}};
      case LineItem::Kind::kLineError:
        return {ReadResult::State::kLineError,
                0,
                {PortErrc::kSystem, 0, "Framing, parity or overrun error at the server"}};
      case LineItem::Kind::kBreak:
        return {ReadResult::State::kLineError, 0, {PortErrc::kSystem, 0, "Break at the server"}};
    }
    return {};
  }

  PortStatus ClearError() override { return {}; }

  // The server keeps its own settings for the next client, and the
  // worker's close has dropped the lines already.
  void Close() override {
    std::lock_guard lock(mutex_);
    Fail({PortErrc::kGone, 0, "The port is closed"});
  }

 private:
  struct Expectation {
    Command command = Command::kSignature;
    std::uint8_t control = 0;     // the SET-CONTROL value, whose group the answer names
    std::size_t line_bytes = 0;   // a write's marker: the data bytes before it
    std::uint32_t line_baud = 0;  // and their rate
    Clock::Instant sent{};
    bool answered = false;
    bool removed_on_answer = false;    // nobody waits for it (a purge)
    bool may_stay_unanswered = false;  // the modem-line question
    std::vector<std::uint8_t> value;
    Clock::Instant written_done{};  // a marker's: its bytes' line time after they were written
  };

  // Sends a command and notes the answer it is owed.
  std::uint64_t Ask(Command command, std::span<const std::uint8_t> value,
                    std::size_t line_bytes = 0, bool removed_on_answer = false,
                    bool may_stay_unanswered = false) {
    AppendCommand(outgoing_, command, value);
    const auto id = next_id_++;
    Expectation e;
    e.command = command;
    e.control = command == Command::kSetControl && !value.empty() ? value[0] : 0;
    e.line_bytes = line_bytes;
    e.line_baud = baud_;
    e.sent = clock_.Now();
    e.removed_on_answer = removed_on_answer;
    e.may_stay_unanswered = may_stay_unanswered;
    expected_.emplace(id, std::move(e));
    return id;
  }

  Expectation Take(std::uint64_t id) {
    auto found = expected_.find(id);
    Expectation e = std::move(found->second);
    expected_.erase(found);
    return e;
  }

  bool MarkerPending() const {
    return std::any_of(expected_.begin(), expected_.end(), [](const auto& entry) {
      return entry.second.line_bytes > 0 && !entry.second.answered;
    });
  }

  // Until every byte written has left the server's line: each write's
  // marker answered and its bytes' character times passed since then.
  bool AwaitLineEmpty(std::unique_lock<std::mutex>& lock) {
    return Wait(lock, [&] { return !MarkerPending() && clock_.Now() >= line_free_; });
  }

  // Drives DTR or RTS where the server has them; without them there is
  // nothing to drive, as on a local port without modem lines.
  PortStatus DriveLine(std::unique_lock<std::mutex>& lock, std::uint8_t control) {
    if (!stream_) return failure_;
    if (!modem_lines_) return {};
    const auto id = Ask(Command::kSetControl, std::array{control});
    if (!WaitAnswered(lock, id)) return failure_;
    Take(id);
    return {};
  }

  // Looks at the connection until the condition holds or the connection is
  // lost, which the answer time-outs bound.
  bool Wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& condition) {
    for (;;) {
      Pump();
      if (condition()) return true;
      if (!stream_) return false;
      lock.unlock();
      clock_.SleepFor(kLook);
      lock.lock();
    }
  }

  bool WaitAnswered(std::unique_lock<std::mutex>& lock, std::uint64_t id) {
    return Wait(lock, [&] { return expected_.at(id).answered; });
  }

  void Fail(PortStatus status) {
    if (!stream_) return;
    failure_ = std::move(status);
    stream_.reset();  // a waiter finds the connection gone
  }

  void Flush() {
    while (stream_ && !outgoing_.empty()) {
      const auto sent = stream_->Send(outgoing_);
      if (!sent.status.ok()) return Fail(sent.status);
      if (sent.count == 0) return;  // the connection takes more later
      outgoing_.erase(outgoing_.begin(), outgoing_.begin() + static_cast<long>(sent.count));
    }
  }

  // Everything the server has sent so far, taken one byte at a time so that
  // each answer falls between the line's bytes where the server put it.
  void Pump() {
    Flush();
    std::array<std::uint8_t, kReceiveChunk> buffer;
    while (stream_) {
      const auto got = stream_->Receive(buffer);
      if (!got.status.ok()) {
        Fail(got.status);
        break;
      }
      if (got.count == 0) break;
      for (std::size_t i = 0; i < got.count; ++i) {
        receiver_.Take(std::span(&buffer[i], 1));
        if (!receiver_.answers().empty()) TakeAnswers();
        if (purge_) receiver_.line().clear();
      }
    }
    if (auto& replies = receiver_.replies(); !replies.empty()) {
      outgoing_.insert(outgoing_.end(), replies.begin(), replies.end());
      replies.clear();
      Flush();
    }
    CheckAnswerTimes();
  }

  // An answer belongs to the oldest command of its kind still unanswered;
  // the answers to DTR, RTS and flow control tell themselves apart by value.
  void TakeAnswers() {
    for (auto& answer : receiver_.answers()) {
      const bool control = answer.command == Command::kSetControl;
      const auto group =
          control && !answer.value.empty() ? GroupOf(answer.value[0]) : ControlGroup::kOther;
      for (auto it = expected_.begin(); it != expected_.end(); ++it) {
        Expectation& e = it->second;
        if (e.answered || e.command != answer.command) continue;
        if (control && GroupOf(e.control) != group) continue;
        e.answered = true;
        e.value = std::move(answer.value);
        if (e.line_bytes > 0) {
          line_free_ = std::max(line_free_, clock_.Now()) +
                       static_cast<long>(e.line_bytes) * CharacterTime(e.line_baud);
        }
        if (purge_ == it->first) purge_.reset();
        if (e.removed_on_answer) expected_.erase(it);
        break;
      }
      // An answer nothing was asked for (a late one, a notice) is dropped.
    }
    receiver_.answers().clear();
  }

  void CheckAnswerTimes() {
    if (!stream_) return;
    const auto now = clock_.Now();
    for (const auto& [id, e] : expected_) {
      if (e.answered || e.may_stay_unanswered || now - e.sent <= timing_.answer) continue;
      return Fail({PortErrc::kGone, 0,
                   std::string("The server did not answer ") + CommandName(e.command) + " within " +
                       Duration(timing_.answer)});
    }
  }

  Clock& clock_;
  const Rfc2217Timing timing_;

  mutable std::mutex mutex_;           // the worker's thread and the owner's share everything below
  std::unique_ptr<TcpStream> stream_;  // none once the connection is lost or closed
  PortStatus failure_;                 // why, then
  ClientReceiver receiver_;
  std::vector<std::uint8_t> outgoing_;  // what the connection has not taken yet
  std::map<std::uint64_t, Expectation> expected_;
  std::uint64_t next_id_ = 1;
  std::optional<std::uint64_t> purge_;         // a receive purge the server has not answered
  std::optional<std::uint64_t> write_marker_;  // the write under way
  std::uint32_t baud_ = kOpenBaud;
  Clock::Instant line_free_{0};     // when every byte written so far has left the server's line
  Clock::Instant written_free_{0};  // the same counted from each write, as a local port does
  bool modem_lines_ = false;
  std::uint32_t armed_mask_ = 0;
};

PortStatus Rfc2217Port::Open() {
  std::unique_lock lock(mutex_);
  const auto opening = [](const std::string& why) {
    return PortStatus{PortErrc::kNotSerial, 0, why};
  };

  // 1. The telnet session: BINARY both ways and COM-PORT-OPTION.
  outgoing_ = OpeningNegotiation();
  const auto negotiation_end = clock_.Now() + timing_.answer;
  Wait(lock, [&] { return receiver_.NegotiationSettled() || clock_.Now() >= negotiation_end; });
  if (!stream_) return failure_;
  if (!receiver_.NegotiationSettled())
    return opening("The server did not answer the telnet negotiation within " +
                   Duration(timing_.answer) + " (is it an RFC 2217 server?)");
  if (!receiver_.SessionUsable())
    return opening(
        "the server refused COM-PORT-OPTION or BINARY: it does not share the port"
        " by RFC 2217");

  // 2. The modem-line question first, then the fixed line: 1200 baud 8N1,
  // no flow control. Line errors are to be reported, modem states not.
  const auto dtr = Ask(Command::kSetControl, std::array{kDtrOff}, 0, false, true);
  const auto rts = Ask(Command::kSetControl, std::array{kRtsOff}, 0, false, true);
  const std::array settings{
      Ask(Command::kSetBaudRate, BaudValue(kOpenBaud)),
      Ask(Command::kSetDataSize, std::array<std::uint8_t, 1>{8}),
      Ask(Command::kSetParity, std::array{kParityNone}),
      Ask(Command::kSetStopSize, std::array{kStopBitsOne}),
      Ask(Command::kSetControl, std::array{kNoFlowControl}),
  };
  AppendCommand(outgoing_, Command::kSetLineStateMask, std::array{kLineErrorMask});
  AppendCommand(outgoing_, Command::kSetModemStateMask, std::array<std::uint8_t, 1>{0});
  const bool answered = Wait(lock, [&] {
    return std::all_of(settings.begin(), settings.end(),
                       [&](std::uint64_t id) { return expected_.at(id).answered; });
  });
  if (!answered) return failure_;
  const std::uint32_t baud = BaudFrom(Take(settings[0]).value);
  const auto one = [&](std::uint64_t id) {
    const auto value = Take(id).value;
    return value.size() == 1 ? value[0] : 0;
  };
  const std::uint8_t size = one(settings[1]), parity = one(settings[2]), stop = one(settings[3]),
                     flow = one(settings[4]);
  if (baud != kOpenBaud || size != 8 || parity != kParityNone || stop != kStopBitsOne)
    return {PortErrc::kUnsupported, 0, "The server does not take 1200 baud 8N1"};
  if (flow != kNoFlowControl)
    return {PortErrc::kUnsupported, 0, "The server keeps its flow control on"};

  // 3. A server answers in order: DTR's and RTS's answers are due by now.
  const auto grace_end = clock_.Now() + timing_.modem_line_grace;
  Wait(lock, [&] {
    return (expected_.at(dtr).answered && expected_.at(rts).answered) || clock_.Now() >= grace_end;
  });
  if (!stream_) return failure_;
  modem_lines_ = expected_.at(dtr).answered && expected_.at(rts).answered;
  Take(dtr);
  Take(rts);
  return {};
}

}  // namespace

std::optional<NetworkAddress> ParseRfc2217Name(std::string_view name) {
  if (!name.starts_with(kRfc2217Prefix)) return std::nullopt;
  std::string_view rest = name.substr(kRfc2217Prefix.size());
  NetworkAddress address;
  std::string_view port;
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos || rest.substr(close + 1, 1) != ":") return std::nullopt;
    address.host = std::string(rest.substr(1, close - 1));
    port = rest.substr(close + 2);
  } else {
    const auto colon = rest.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    address.host = std::string(rest.substr(0, colon));
    port = rest.substr(colon + 1);
    if (address.host.find(':') != std::string::npos) return std::nullopt;  // IPv6 needs brackets
  }
  if (address.host.empty() || address.host.find_first_of(" /\\@?#\0"sv) != std::string::npos)
    return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value == 0 ||
      value > 65535)
    return std::nullopt;
  address.port = static_cast<std::uint16_t>(value);
  return address;
}

PortOpenResult OpenRfc2217Port(std::string_view name, Clock& clock, const Rfc2217Timing& timing) {
  const auto address = ParseRfc2217Name(name);
  if (!address)
    return {nullptr,
            {PortErrc::kInvalidName, 0,
             "Not a network port name: '" + std::string(name) + "' (rfc2217://HOST:PORT)"}};
  auto connected = ConnectTcp(address->host, address->port, clock, clock.Now() + timing.connect);
  if (!connected.status.ok()) return {nullptr, connected.status};
  auto port = std::make_unique<Rfc2217Port>(std::move(connected.stream), clock, timing);
  if (auto opened = port->Open(); !opened.ok()) return {nullptr, opened};
  return {std::move(port), {}};
}

PortBackend Rfc2217PortBackend() {
  return {std::string(kRfc2217Prefix), "Serial port shared over the network (RFC 2217)",
          [](std::string_view name, Clock& clock) { return OpenRfc2217Port(name, clock); }};
}

}  // namespace orv::serial
