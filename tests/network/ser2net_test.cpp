// orvload through rfc2217://127.0.0.1:PORT with ser2net as the real peer:
// each test starts its own ser2net on a free loopback port, sharing the
// terminal of an orv_unit, and stops it. Each command ends as it does on the
// local simulated port (sim:..., clock=virtual) and puts the same bytes on
// the line there, by the units' wire logs.
//
// These keep the wall clock: real programs on a real terminal and sockets.
// Their margins hold on a busy machine because nothing here is a race
// against time: the operator acts only once orvload waits at its terminal,
// orv_unit tells each step as done, ser2net is used only once the kernel
// shows it listening, every limit (a whole load 240 s, one step 20 s) is
// many times what the run takes, and the only waits the program itself
// times are its own poll counts, as on a real port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/network_peers.h"
#include "tests/support/rfc2217_server.h"
#include "tests/support/temp_folder.h"

namespace orv::testing {
namespace {

const std::string kOrvload = ORV_ORVLOAD;
const std::string kUnit = ORV_UNIT;
const std::string kSer2net = ORV_SER2NET;
const std::string kDelegateFirmware = std::string(ORV_SAMPLES_DIR) + "/delegate-2.10.BIN";
constexpr auto kLoadLimit = std::chrono::seconds(240);

// A unit on a terminal shared by ser2net, with settings of its own.
class NetworkBench : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kSer2net))
        << "ser2net is missing (" << kSer2net << "): run tools/install-deps.sh";
  }
  void StartUnit(const std::string& options) {
    unit.emplace(kUnit, folder.path() / "unit", options + ",log=" + NetLog().string());
    ASSERT_TRUE(unit->ready());
    server.emplace(kSer2net, folder.path(), unit->terminal());
    ASSERT_TRUE(server->ready()) << server->output();
  }
  // The unit's wire log is complete once it has stopped.
  WireTraffic StopUnit() {
    server.reset();
    unit.reset();
    return ReadWireLog(NetLog());
  }
  std::filesystem::path NetLog() const { return folder.path() / "wire-network.log"; }
  std::filesystem::path Home(const std::string& name) const { return folder.path() / name; }

  // The same commands on the simulated port, in simulated time: the unit
  // keeps its state between them, and the wire logs are put end to end.
  WireTraffic OnSimulatedPort(const std::string& unitOptions,
                              const std::vector<std::vector<std::string>>& commands,
                              std::vector<OrvloadRun>* runs = nullptr) {
    WireTraffic all;
    int n = 0;
    for (const auto& command : commands) {
      const auto log = folder.path() / ("wire-sim-" + std::to_string(++n) + ".log");
      std::vector<std::string> arguments{
          "--port", "sim:" + unitOptions + ",cable=null-modem,clock=virtual,state=" +
                        (folder.path() / "sim-state").string() + ",log=" + log.string()};
      arguments.insert(arguments.end(), command.begin(), command.end());
      const auto run = RunOrvload(kOrvload, Home("sim-home"), arguments, nullptr, kLoadLimit);
      if (runs) runs->push_back(run);
      const auto traffic = ReadWireLog(log);
      all.to_unit.insert(all.to_unit.end(), traffic.to_unit.begin(), traffic.to_unit.end());
      all.to_host.insert(all.to_host.end(), traffic.to_host.begin(), traffic.to_host.end());
    }
    return all;
  }

  TempFolder folder;
  std::optional<OrvUnit> unit;
  std::optional<Ser2net> server;
};

std::string Outcome(const OrvloadRun& run) {
  const auto outcome = EventsOf(run, "outcome");
  return outcome.empty() ? "(no outcome)" : outcome.back().value("text", "");
}

// Where two directions of traffic part, with the bytes around it on each
// side, for a failure to show what the exchange did differently.
std::string WhereTheyPart(const std::vector<std::pair<int, std::uint32_t>>& network,
                          const std::vector<std::pair<int, std::uint32_t>>& simulated) {
  const auto parted =
      std::mismatch(network.begin(), network.end(), simulated.begin(), simulated.end()).first;
  const auto at = static_cast<std::size_t>(parted - network.begin());
  const auto around = [at](const std::vector<std::pair<int, std::uint32_t>>& bytes) {
    std::string text;
    for (std::size_t i = at > 12 ? at - 12 : 0; i < std::min(bytes.size(), at + 12); ++i) {
      char hex[8];
      std::snprintf(hex, sizeof hex, i == at ? "[%02X]" : " %02X", bytes[i].first);
      text += hex;
    }
    return text;
  };
  return "they part at byte " + std::to_string(at) + "\n  network:  " + around(network) +
         "\n  simulated:" + around(simulated);
}

void ExpectSameTraffic(const WireTraffic& network, const WireTraffic& simulated) {
  EXPECT_FALSE(network.to_unit.empty());
  EXPECT_EQ(network.to_unit.size(), simulated.to_unit.size());
  EXPECT_EQ(network.to_host.size(), simulated.to_host.size());
  EXPECT_TRUE(network.to_unit == simulated.to_unit)
      << "bytes to the unit differ: " << WhereTheyPart(network.to_unit, simulated.to_unit);
  EXPECT_TRUE(network.to_host == simulated.to_host)
      << "bytes to the host differ: " << WhereTheyPart(network.to_host, simulated.to_host);
}

// The whole load by hand: the operator powers the unit off, starts it in
// bootstrap mode holding SELECT, and power-cycles it after programming, each
// before answering the prompt that asks for it.
TEST_F(NetworkBench, AnAssistedBootstrapLoadEndsDoneWithTheSameBytesAsOnTheSimulatedPort) {
  StartUnit("delegate");
  const auto run = RunOrvload(kOrvload, Home("home"),
                              {"--port", server->name(), "load", "--no-adapter", kDelegateFirmware},
                              &*unit, kLoadLimit);
  const WireTraffic network = StopUnit();
  ASSERT_EQ(run.status, 0) << Outcome(run) << "\n" << run.errors;
  EXPECT_EQ(Outcome(run), "Loading done!");
  EXPECT_EQ(EventsOf(run, "outcome").back()["serialNumber"], 1000);
  ASSERT_EQ(run.prompts.size(), 5u) << run.errors;

  std::vector<OrvloadRun> simulated;
  const WireTraffic reference = OnSimulatedPort(
      "delegate", {{"load", "--no-adapter", "--yes", kDelegateFirmware}}, &simulated);
  ASSERT_EQ(simulated[0].status, 0) << Outcome(simulated[0]);
  ExpectSameTraffic(network, reference);
}

TEST_F(NetworkBench, ADirectLoadEndsDoneWithTheSameBytesAsOnTheSimulatedPort) {
  StartUnit("central");
  const std::vector<std::string> load{"load", "--target", "central", "--no-adapter",
                                      kDelegateFirmware};
  std::vector<std::string> arguments{"--port", server->name()};
  arguments.insert(arguments.end(), load.begin(), load.end());
  const auto run = RunOrvload(kOrvload, Home("home"), arguments, &*unit, kLoadLimit);
  const WireTraffic network = StopUnit();
  ASSERT_EQ(run.status, 0) << Outcome(run) << "\n" << run.errors;
  EXPECT_EQ(Outcome(run), "Loading done!");

  auto withYes = load;
  withYes.push_back("--yes");
  std::vector<OrvloadRun> simulated;
  const WireTraffic reference = OnSimulatedPort("central", {withYes}, &simulated);
  ASSERT_EQ(simulated[0].status, 0) << Outcome(simulated[0]);
  ExpectSameTraffic(network, reference);
}

// Reached as COM7 through the port map, as the window's settings reach it.
TEST_F(NetworkBench, IdentificationAndASerialNumberEndAsOnTheSimulatedPort) {
  StartUnit("central");
  const auto mapped = RunOrvload(kOrvload, Home("home"), {"ports", "--map", "COM7", server->name()},
                                 nullptr, kLoadLimit);
  ASSERT_EQ(mapped.status, 0) << mapped.errors;
  const auto listed = RunOrvload(kOrvload, Home("home"), {"ports"}, nullptr, kLoadLimit);
  bool shown = false;
  for (const auto& port : EventsOf(listed, "port"))
    shown = shown || (port["com"] == "COM7" && port["device"] == server->name());
  EXPECT_TRUE(shown) << listed.errors;

  const std::vector<std::vector<std::string>> commands{
      {"identify"}, {"set-serial", "--next", "--yes"}, {"identify"}};
  std::vector<OrvloadRun> runs;
  for (const auto& command : commands) {
    std::vector<std::string> arguments{"--port", "COM7"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    runs.push_back(RunOrvload(kOrvload, Home("home"), arguments, nullptr, kLoadLimit));
    ASSERT_EQ(runs.back().status, 0) << Outcome(runs.back()) << "\n" << runs.back().errors;
  }
  const WireTraffic network = StopUnit();
  ASSERT_FALSE(EventsOf(runs[0], "unit").empty());
  ASSERT_FALSE(EventsOf(runs[2], "unit").empty());
  EXPECT_EQ(EventsOf(runs[0], "unit")[0]["serialNumber"], 0);
  const auto numbered = EventsOf(runs[2], "unit")[0]["serialNumber"];
  EXPECT_NE(numbered, 0);  // the counter's next number

  std::vector<OrvloadRun> simulated;
  const WireTraffic reference = OnSimulatedPort("central", commands, &simulated);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(simulated[i].status, 0);
    EXPECT_EQ(Outcome(simulated[i]), Outcome(runs[i]));
  }
  ASSERT_FALSE(EventsOf(simulated[2], "unit").empty());
  EXPECT_EQ(EventsOf(simulated[2], "unit")[0]["serialNumber"], numbered);
  ExpectSameTraffic(network, reference);
}

// The server's machine fails in the middle of a direct load: the port has
// vanished (20, with the reason), nothing hangs, and the next command, on a
// server started again, connects afresh and works.
TEST_F(NetworkBench, AServerKilledMidLoadEndsTheLoadWith20AndTheNextCommandWorks) {
  StartUnit("central");
  const std::string name = server->name();
  bool killed = false;
  const auto run = RunOrvload(
      kOrvload, Home("home"),
      {"--port", name, "load", "--target", "central", "--no-adapter", "--yes", kDelegateFirmware},
      nullptr, kLoadLimit, [&](const nlohmann::json& event) {
        if (!killed && event.value("event", "") == "progress") {
          server->Kill();
          killed = true;
        }
      });
  ASSERT_TRUE(killed) << run.errors;
  ASSERT_EQ(run.status, 20) << Outcome(run) << "\n" << run.errors;
  EXPECT_EQ(EventsOf(run, "outcome").back()["code"], 20);
  EXPECT_NE(run.errors.find("orvload: " + name + ": "), std::string::npos) << run.errors;

  server.emplace(kSer2net, folder.path(), unit->terminal());
  ASSERT_TRUE(server->ready()) << server->output();
  const auto next = RunOrvload(kOrvload, Home("home"), {"--port", server->name(), "identify"},
                               nullptr, kLoadLimit);
  EXPECT_EQ(next.status, 0) << Outcome(next) << "\n" << next.errors;
}

// ser2net gives no answer to SET-CONTROL on a terminal without modem lines:
// the loader adapter is refused before a single byte reaches the unit.
TEST_F(NetworkBench, TheLoaderAdapterIsRefusedWhereTheServerHasNoModemLines) {
  StartUnit("delegate");
  const auto run = RunOrvload(kOrvload, Home("home"),
                              {"--port", server->name(), "load", "--adapter", kDelegateFirmware},
                              nullptr, kLoadLimit);
  const WireTraffic network = StopUnit();
  EXPECT_EQ(run.status, 21) << Outcome(run) << "\n" << run.errors;
  EXPECT_TRUE(EventsOf(run, "progress").empty());
  EXPECT_TRUE(network.to_unit.empty());
}

// A server that takes the session but never answers SET-BAUDRATE: a port
// that cannot be opened (3), with the reason, once the answer time is out.
TEST_F(NetworkBench, AServerThatNeverAnswersSetBaudrateIsAPortThatCannotBeOpened) {
  ServerPolicy silent;
  silent.never_answered = {serial::rfc2217::Command::kSetBaudRate};
  Rfc2217TestServer mute(silent);
  mute.Start();
  const auto run =
      RunOrvload(kOrvload, Home("home"), {"--port", mute.name(), "identify"}, nullptr, kLoadLimit);
  EXPECT_EQ(run.status, 3) << Outcome(run) << "\n" << run.errors;
  EXPECT_NE(run.errors.find("orvload: " + mute.name() +
                            ": The server did not answer SET-BAUDRATE within 3 s"),
            std::string::npos)
      << run.errors;
}

}  // namespace
}  // namespace orv::testing
