// The network port through the serial worker, against the recording server
// on the loopback address; built for Linux and, with Winsock, for Windows
// (run under Wine). Kept on the wall clock (real sockets); nothing
// here measures how fast the server answers: every wait is bounded by the
// port's own answer time (3 s) or the test's (10 s), against answers that
// take well under a millisecond, and the one timing check is a lower bound,
// which a busy machine can only make easier to meet.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>

#include "serial/port_rfc2217.h"
#include "serial/reply_buffer.h"
#include "serial/rfc2217_stream.h"
#include "serial/serialcomm.h"
#include "tests/serial/eventually.h"
#include "tests/support/rfc2217_server.h"

namespace orv::testing {
namespace {

using namespace std::chrono_literals;
using serial::rfc2217::Command;
using Bytes = std::vector<std::uint8_t>;
using serial::testing::Eventually;

constexpr auto kLimit = 10s;

// The worker on COM1, which leads to the server; reports are kept.
class NetworkWorker {
 public:
  explicit NetworkWorker(const std::string& name) {
    serial::SerialOptions options;
    options.port_names = [name](std::string_view) -> std::optional<std::string> { return name; };
    options.open_port = [](std::string_view port, Clock& clock) {
      return serial::OpenRfc2217Port(port, clock);
    };
    options.report = [this](serial::WorkerEvent, const serial::PortStatus& status) {
      std::lock_guard lock(mutex_);
      reports_.push_back(status.message);
    };
    worker = std::make_unique<serial::serialcomm>(options);
    worker->SetReceiveCallback(&reply);
  }
  ~NetworkWorker() { worker.reset(); }

  std::vector<std::string> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  bool Send(const Bytes& bytes, std::chrono::milliseconds timeout = serial::kNoTimeout) {
    return worker->SendBytes(bytes.data(), static_cast<std::uint16_t>(bytes.size()), timeout,
                             false);
  }
  Bytes Received() {
    Bytes out;
    for (std::size_t i = 0; i < reply.ReplyCount(); ++i) out.push_back(reply[i]);
    return out;
  }

  serial::ReplyBuffer reply;
  std::unique_ptr<serial::serialcomm> worker;

 private:
  std::mutex mutex_;
  std::vector<std::string> reports_;
};

Bytes Value(std::initializer_list<std::uint8_t> bytes) {
  return bytes;
}

// The default server with one change.
ServerPolicy Server(const std::function<void(ServerPolicy&)>& change) {
  ServerPolicy policy;
  change(policy);
  return policy;
}

TEST(NetworkPortOpening, SetsTheFixedLineAndLearnsTheModemLinesFromTheServer) {
  for (const bool lines : {true, false}) {
    SCOPED_TRACE(lines ? "a server with modem lines" : "a server without (ser2net on a pty)");
    Rfc2217TestServer server(Server([&](ServerPolicy& p) { p.answer_modem_lines = lines; }));
    server.Start();
    NetworkWorker net(server.name());
    ASSERT_TRUE(net.worker->EnsurePortOpen(1)) << net.worker->LastOpenError().message;
    EXPECT_EQ(net.worker->Capabilities().modem_lines, lines);
    EXPECT_TRUE(net.worker->Capabilities().line_errors);

    // BINARY both ways, no go-aheads, and the port option, before any command.
    const Bytes raw = server.raw();
    const Bytes opening = serial::rfc2217::OpeningNegotiation();
    ASSERT_GE(raw.size(), opening.size());
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + static_cast<long>(opening.size())), opening);
    // DTR and RTS off, 1200 baud 8N1 without flow control, line errors
    // reported and modem states not; then the worker's purges.
    const std::vector<std::pair<Command, Bytes>> expected{
        {Command::kSetControl, Value({9})},
        {Command::kSetControl, Value({12})},
        {Command::kSetBaudRate, Value({0, 0, 4, 176})},
        {Command::kSetDataSize, Value({8})},
        {Command::kSetParity, Value({1})},
        {Command::kSetStopSize, Value({1})},
        {Command::kSetControl, Value({1})},
        {Command::kSetLineStateMask, Value({30})},
        {Command::kSetModemStateMask, Value({0})},
        {Command::kPurgeData, Value({2})},
        {Command::kPurgeData, Value({1})},
    };
    ASSERT_TRUE(Eventually(
        SteadyClock(), [&] { return server.commands().size() >= expected.size(); }, kLimit));
    EXPECT_EQ(server.commands(), expected);

    // The lines are driven only where the server has them.
    ASSERT_TRUE(net.worker->SetDtr(true, serial::kNoTimeout, false));
    net.worker->ClosePort();
    std::vector<Bytes> controls;
    for (const auto& [command, value] : server.commands())
      if (command == Command::kSetControl) controls.push_back(value);
    if (lines) {
      EXPECT_EQ(controls, (std::vector<Bytes>{{9}, {12}, {1}, {8}, {9}, {12}}));
    } else {
      EXPECT_EQ(controls, (std::vector<Bytes>{{9}, {12}, {1}}));
    }
  }
}

TEST(NetworkPortOpening, AServerThatCannotServeIsAPortThatCannotBeOpenedWithItsReason) {
  std::uint16_t nobody = 0;
  {
    Rfc2217TestServer gone;
    nobody = gone.port();
  }
  struct Case {
    const char* what;
    ServerPolicy policy;
    std::string reason;  // empty: the system's own text
    bool listening = true;
  };
  for (const Case& c : {
           Case{"refused", ServerPolicy(), "", false},
           Case{"silent", Server([](ServerPolicy& p) { p.negotiate = false; }),
                "did not answer the telnet negotiation"},
           Case{"no RFC 2217", Server([](ServerPolicy& p) { p.offer_com_port = false; }),
                "refused COM-PORT-OPTION"},
           Case{"SET-BAUDRATE unanswered",
                Server([](ServerPolicy& p) { p.never_answered = {Command::kSetBaudRate}; }),
                "did not answer SET-BAUDRATE within 3 s"},
           Case{"another rate", Server([](ServerPolicy& p) { p.baud_instead = 9600; }),
                "does not take 1200 baud 8N1"},
       }) {
    SCOPED_TRACE(c.what);
    Rfc2217TestServer server(c.policy);
    server.Start();
    NetworkWorker net(c.listening ? server.name()
                                  : "rfc2217://127.0.0.1:" + std::to_string(nobody));
    EXPECT_FALSE(net.worker->EnsurePortOpen(1));
    EXPECT_FALSE(net.worker->PortOpen());
    const auto& error = net.worker->LastOpenError();
    EXPECT_FALSE(error.message.empty());
    if (c.listening) {
      EXPECT_NE(error.message.find(c.reason), std::string::npos) << error.message;
    } else {
      EXPECT_EQ(error.code, serial::PortErrc::kNotFound) << error.message;
      EXPECT_NE(error.system_code, 0);
    }
  }
}

TEST(NetworkPortData, CrossesWithEvery0xFFDoubledAndLineErrorsMarked) {
  Rfc2217TestServer server;
  server.Start();
  NetworkWorker net(server.name());
  ASSERT_TRUE(net.worker->EnsurePortOpen(1)) << net.worker->LastOpenError().message;

  const Bytes sent{0x01, 0xFF, 0xFF, 0x02, 0xFF};
  ASSERT_TRUE(net.Send(sent));
  EXPECT_EQ(server.line_bytes(), sent);
  const Bytes raw = server.raw();
  const Bytes doubled{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0xFF, 0xFF};
  EXPECT_NE(std::search(raw.begin(), raw.end(), doubled.begin(), doubled.end()), raw.end());

  server.SendRaw({0x05, 0xFF, 0xFF, 0x06});
  ASSERT_TRUE(Eventually(
      SteadyClock(), [&] { return net.reply.ReplyCount() >= 3; }, kLimit));
  EXPECT_EQ(net.Received(), (Bytes{0x05, 0xFF, 0x06}));

  // A framing error or a break the server reports is a line error, as a
  // marked byte is on a local port; a mere "transmitter empty" is not.
  struct Notice {
    std::uint8_t state;
    unsigned errors;
  };
  // The worker purges the receive queue at each line error; the server's
  // answer to that purge is out before the next notice is sent, or the
  // notice would fall in the purged past.
  const auto receivePurges = [&] {
    std::size_t n = 0;
    for (const auto& [command, value] : server.commands())
      n += command == Command::kPurgeData && value == Bytes{1};
    return n;
  };
  unsigned before = net.worker->LineErrors();
  for (const Notice n : {Notice{0x60, 0}, Notice{0x08, 1}, Notice{0x10, 1}}) {
    SCOPED_TRACE(int(n.state));
    const std::size_t purges = 1 + before;  // the opening's and one per line error
    ASSERT_TRUE(Eventually(
        SteadyClock(), [&] { return receivePurges() == purges; }, kLimit));
    net.reply.ClearReply();
    server.SendRaw({0xFF, 0xFA, 44, 106, n.state, 0xFF, 0xF0});
    if (n.errors == 0) {
      // The byte after the notice arrives, and no error came before it.
      server.SendRaw({0x07});
      ASSERT_TRUE(Eventually(
          SteadyClock(), [&] { return net.reply.ReplyCount() >= 1; }, kLimit));
      EXPECT_EQ(net.Received(), Bytes{0x07});
    } else {
      ASSERT_TRUE(Eventually(
          SteadyClock(), [&] { return net.worker->LineErrors() >= before + n.errors; }, kLimit));
    }
    EXPECT_EQ(net.worker->LineErrors(), before + n.errors);
    before = net.worker->LineErrors();
  }
}

// What the server sent before it took a receive purge belongs to the purged
// past, however late it arrives.
TEST(NetworkPortData, AReceivePurgeDropsWhatTheServerSentBeforeItsAnswer) {
  Rfc2217TestServer server;
  std::atomic<int> purges{0};
  server.on_command = [&](Command command, std::span<const std::uint8_t> value) {
    if (command != Command::kPurgeData || value.empty() || value[0] != 1) return;
    // Still queued ahead of the answer.
    if (++purges == 2) server.SendRaw({0xAA, 0xBB});
  };
  server.Start();
  NetworkWorker net(server.name());
  ASSERT_TRUE(net.worker->EnsurePortOpen(1)) << net.worker->LastOpenError().message;
  ASSERT_TRUE(net.worker->PurgeBuffers(false, true, serial::kNoTimeout, false));
  // Recorded with its answer queued: what is sent now comes behind it.
  ASSERT_TRUE(Eventually(
      SteadyClock(),
      [&] {
        std::size_t n = 0;
        for (const auto& [command, value] : server.commands())
          n += command == Command::kPurgeData && value == Bytes{1};
        return n == 2;
      },
      kLimit));
  server.SendRaw({0x11, 0x22});  // behind the answer
  ASSERT_TRUE(Eventually(
      SteadyClock(), [&] { return net.reply.ReplyCount() >= 2; }, kLimit));
  EXPECT_EQ(net.Received(), (Bytes{0x11, 0x22}));
}

// The server applies a rate, DTR and RTS at once: the bytes sent before
// must all have left its line first, even when the change is asked for
// while their write is still under way (a write completes before that).
TEST(NetworkPortLine, ASpeedOrModemLineChangeWaitsUntilTheBytesBeforeItHaveLeft) {
  struct Change {
    const char* what;
    std::function<serial::PortStatus(serial::Port&)> make;
    Command command;
    Bytes value;
  };
  const std::vector<Change> changes{
      {"speed", [](serial::Port& p) { return p.SetLineSpeed(9600, true); }, Command::kSetBaudRate,
       Value({0, 0, 0x25, 0x80})},
      {"DTR", [](serial::Port& p) { return p.SetModemLine(serial::ModemLine::kDtr, true); },
       Command::kSetControl, Value({8})},
      {"RTS", [](serial::Port& p) { return p.SetModemLine(serial::ModemLine::kRts, true); },
       Command::kSetControl, Value({11})},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    Rfc2217TestServer server;
    server.Start();
    auto opened = serial::OpenRfc2217Port(server.name(), SteadyClock());
    ASSERT_TRUE(opened.status.ok()) << opened.status.message;
    const Bytes block(24, 0x55);  // 200 ms at 1200 baud
    ASSERT_TRUE(opened.port->StartWrite(block).ok());
    ASSERT_TRUE(c.make(*opened.port).ok());

    const auto records = server.records();
    auto lastData = records.end();
    auto change = records.end();
    for (auto it = records.begin(); it != records.end(); ++it) {
      if (!it->is_command) lastData = it;
      if (it->is_command && it->command == c.command && it->value == c.value) change = it;
    }
    ASSERT_NE(lastData, records.end());
    ASSERT_NE(change, records.end());
    EXPECT_GE(change->time - lastData->time, 24 * std::chrono::microseconds(8333));
  }
}

TEST(NetworkPortLoss, AClosedConnectionIsAVanishedPortAndTheNextOpeningConnectsAfresh) {
  Rfc2217TestServer server;
  server.Start();
  NetworkWorker net(server.name());
  ASSERT_TRUE(net.worker->EnsurePortOpen(1)) << net.worker->LastOpenError().message;
  server.Drop();
  ASSERT_TRUE(Eventually(
      SteadyClock(), [&] { return net.worker->PortLost(); }, kLimit));
  ASSERT_EQ(net.reports().size(), 1u);
  EXPECT_EQ(net.reports()[0], "The server closed the connection");
  EXPECT_FALSE(net.Send({0x01}));

  ASSERT_TRUE(net.worker->EnsurePortOpen(1)) << net.worker->LastOpenError().message;
  EXPECT_EQ(server.connections(), 2);
  ASSERT_TRUE(net.Send({0x42}));
  EXPECT_EQ(server.line_bytes().back(), 0x42);
}

TEST(NetworkPortLoss, AServerThatStopsAnsweringSettingsIsAVanishedPortWithItsReason) {
  Rfc2217TestServer server;
  server.Start();
  NetworkWorker net(server.name());
  ASSERT_TRUE(net.worker->EnsurePortOpen(1)) << net.worker->LastOpenError().message;
  server.SetPolicy(Server([](ServerPolicy& p) { p.never_answered = {Command::kSetBaudRate}; }));
  net.worker->SetLineSpeed(9600, true);  // returns once its answer time has run out
  ASSERT_TRUE(Eventually(
      SteadyClock(), [&] { return net.worker->PortLost(); }, kLimit));
  ASSERT_FALSE(net.reports().empty());
  EXPECT_EQ(net.reports()[0], "The server did not answer SET-BAUDRATE within 3 s");
}

}  // namespace
}  // namespace orv::testing
