// A bootstrap load with the loader adapter through a network port whose
// server has modem lines: the recording server of the tests, with a
// simulated unit behind it that the adapter's DTR and RTS reset and power.
// The load must end done, and SET-CONTROL must carry DTR and RTS as the
// adapter needs them, in order.
//
// On the wall clock: orvload is a real program on a real socket. The
// margins are the program's own poll counts against a unit that answers as
// on a real line; the server looks at its socket every millisecond, and the
// test's only limit (240 s) is many times the load's 20 s or so.
#include <gtest/gtest.h>

#include "sim/realtime_unit.h"
#include "tests/support/network_peers.h"
#include "tests/support/rfc2217_server.h"
#include "tests/support/temp_folder.h"

namespace orv::testing {
namespace {

using serial::rfc2217::Command;

TEST(AdapterOverTheNetwork, DrivesTheUnitsResetAndPowerThroughSetControl) {
  TempFolder folder;
  auto opened = sim::RealTimeUnit::Open("sim:delegate,write-cycle-ms=1", SteadyClock());
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  const std::shared_ptr<sim::RealTimeUnit> unit = std::move(opened).value();

  Rfc2217TestServer server;
  server.on_data = [&](std::uint8_t byte) { unit->Send(std::span(&byte, 1), server.baud()); };
  server.on_command = [&](Command command, std::span<const std::uint8_t> value) {
    if (command != Command::kSetControl || value.empty()) return;
    using namespace serial::rfc2217;
    if (value[0] == kDtrOn || value[0] == kDtrOff) unit->SetDtr(value[0] == kDtrOn);
    if (value[0] == kRtsOn || value[0] == kRtsOff) unit->SetRts(value[0] == kRtsOn);
  };
  server.line_output = [&] { return unit->Receive(server.baud()); };
  server.Start();

  const auto run = RunOrvload(ORV_ORVLOAD, folder.path(),
                              {"--port", server.name(), "load", "--adapter", "--yes", "--no-verify",
                               std::string(ORV_SAMPLES_DIR) + "/delegate-2.10.BIN"},
                              nullptr, std::chrono::seconds(240));
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(EventsOf(run, "outcome").back()["text"], "Loading done!");

  std::vector<std::uint8_t> controls;
  for (const auto& [command, value] : server.commands())
    if (command == Command::kSetControl && value.size() == 1) controls.push_back(value[0]);
  // 9/8 DTR off/on, 12/11 RTS off/on, 1 no flow control.
  const std::vector<std::uint8_t> expected{
      9,  12, 1,  // opening: the lines off, asking whether the server has them
      8,  11, 9,  // reset into bootstrap mode: DTR and RTS on, DTR off
      9,  11,     // 1200 baud for the download, RTS kept on
      9,  11,     // 9600 baud for the boot-loader
      12, 11,     // the restart: power off, power on
      12,         // RTS off before the serial number's notice
      9,  12,     // the run's end: DTR and RTS off,
      9,  12,     // then 1200 baud with both off
      9,  12,     // the port closed
  };
  EXPECT_EQ(controls, expected);
}

}  // namespace
}  // namespace orv::testing
