// orvload load on several ports at once, as a production line runs it: each
// port's events, outcome and record line, the summary with its retry
// command and the worst code, and serial numbers that no two units share,
// also with two such processes on one settings store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "core/posix/reg_file_store.h"
#include "core/setting_names.h"
#include "orvload_process.h"

namespace orv::testing {
namespace {

std::string Ports(const std::vector<std::string>& units) {
  std::string ports;
  for (const std::string& unit : units) ports += " --port sim:delegate,clock=virtual," + unit;
  return ports;
}

std::string Port(const std::string& unit) {
  return "sim:delegate,clock=virtual," + unit;
}

std::int32_t Counter(const TempFolder& folder) {
  auto store = OpenSettingsFile(folder.path() / "Orvena" / "OrvLoader.reg");
  EXPECT_TRUE(store.ok());
  if (!store.ok()) return -1;
  const auto counter = store.value()->ReadInteger("DelegateSerial");
  return counter.ok() ? *counter : -1;
}

// Four units, one of which never answers its firmware's requests and one of
// which has its number: every event names its port, each port ends as it
// would alone, the summary counts them and repeats the load for the one that
// failed, and the exit status is the worst code.
TEST(ProductionLine, EachPortEndsAsAloneAndTheSummaryTellsWhichToLoadAgain) {
  TempFolder folder;
  const std::vector<std::string> units = {"id=1", "id=2", "id=3,mute", "id=4,serial=1234"};
  const Outcome run =
      Orvload(folder.path(), "load --adapter --yes " + kDelegateSample + Ports(units));
  EXPECT_EQ(run.status, 12);

  std::map<std::string, json> outcomes;
  for (const json& e : run.events) {
    if (e["event"] == "summary") continue;
    ASSERT_TRUE(e.contains("port")) << e.dump();
    if (e["event"] == "outcome") outcomes[e["port"]] = e;
  }
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(outcomes[Port("id=1")]["code"], 0);
  EXPECT_EQ(outcomes[Port("id=2")]["code"], 0);
  EXPECT_EQ(outcomes[Port("id=3,mute")]["code"], 12);
  EXPECT_EQ(outcomes[Port("id=3,mute")]["text"], "No contact with the boot-loader!");
  EXPECT_EQ(outcomes[Port("id=4,serial=1234")]["serialNumber"], 1234);
  std::set<int> given = {outcomes[Port("id=1")]["serialNumber"].get<int>(),
                         outcomes[Port("id=2")]["serialNumber"].get<int>()};
  EXPECT_EQ(given, (std::set<int>{1000, 1001}));

  const auto summary = Events(run, "summary");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0]["ports"], 4);
  EXPECT_EQ(summary[0]["code"], 12);
  ASSERT_EQ(summary[0]["outcomes"].size(), 2u);
  EXPECT_EQ(summary[0]["outcomes"][0]["code"], 0);
  EXPECT_EQ(summary[0]["outcomes"][0]["ports"].size(), 3u);
  EXPECT_EQ(summary[0]["outcomes"][1]["ports"], json::array({Port("id=3,mute")}));
  const std::string retry = summary[0]["retry"];
  EXPECT_EQ(retry, "orvload --json load " + kDelegateSample + " --adapter --yes --port " +
                       Port("id=3,mute"));

  const auto record = RecordLines(RecordFile(folder));
  ASSERT_EQ(record.size(), 4u);
  std::set<std::string> recorded;
  for (const json& line : record) recorded.insert(line["port"]);
  EXPECT_EQ(recorded.size(), 4u);
  EXPECT_EQ(Counter(folder), 1001);
}

// The ready-to-paste command runs as it reads, also for a file whose name
// the shell would split or cut: here it repeats the failure on its one port.
TEST(ProductionLine, TheRetryCommandRunsAsItReads) {
  TempFolder folder;
  const auto file = folder.path() / "line 3's firmware.BIN";
  std::filesystem::copy_file(kDelegateSample, file);
  // A unit whose saved state is damaged cannot be opened.
  const auto state = folder.path() / "unit.state";
  std::ofstream(state) << "not a unit's state\n";
  const std::string missing = Port("id=2,state=" + state.string());
  const Outcome run =
      Orvload(folder.path(), "load --adapter --yes " + cli::QuoteArgument(file.string()) +
                                 Ports({"id=1"}) + " --port " + missing);
  EXPECT_EQ(run.status, 3);
  const auto summary = Events(run, "summary");
  ASSERT_EQ(summary.size(), 1u);
  const std::string retry = summary[0]["retry"];
  ASSERT_TRUE(retry.starts_with("orvload --json load ")) << retry;
  // Run through the shell as the operator would paste it.
  const Outcome again = Orvload(folder.path(), retry.substr(std::string("orvload --json ").size()));
  EXPECT_EQ(again.status, 3);
  const auto ended = Events(again, "outcome");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]["port"], missing);
}

// Two production lines of eight units each, started together on one
// settings store: sixteen numbers, none given twice, and the counter at
// the highest of them.
TEST(ProductionLine, TwoLinesOnOneSettingsStoreNeverGiveANumberTwice) {
  TempFolder folder;
  auto line = [&](int first) {
    std::vector<std::string> units;
    for (int i = first; i < first + 8; ++i) units.push_back("id=" + std::to_string(i));
    return Orvload(folder.path(), "load --adapter --yes " + kDelegateSample + Ports(units));
  };
  auto a = std::async(std::launch::async, line, 1);
  auto b = std::async(std::launch::async, line, 9);
  const Outcome first = a.get(), second = b.get();
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(second.status, 0);
  std::set<int> numbers;
  const auto record = RecordLines(RecordFile(folder));
  ASSERT_EQ(record.size(), 16u);
  for (const json& line : record) {
    EXPECT_EQ(line["code"], 0);
    numbers.insert(line["serialAfter"].get<int>());
  }
  EXPECT_EQ(numbers.size(), 16u);
  EXPECT_EQ(Counter(folder), *numbers.rbegin());
  // None taken and lost: the sixteen follow one another from the counter's start.
  EXPECT_EQ(*numbers.begin(), kSerialCounterStartForLoadRun + 1);
  EXPECT_EQ(*numbers.rbegin() - *numbers.begin(), 15);
}

// With --backup each port reads its own unit into a file of its own before
// its load writes anything: both backups hold the 2.00 firmware the units
// had, not the file loaded, and are named by the unit's number or its port.
// A port whose backup fails loads nothing; the others go on.
TEST(ProductionLine, EachPortBacksUpItsOwnUnitBeforeItsLoadWrites) {
  TempFolder folder;
  const auto backups = folder.path() / "backups";
  const std::vector<std::string> units = {"id=1,serial=1234,version=2.00", "id=2,version=2.00",
                                          "id=3,drop-to-host=1"};
  const Outcome run = Orvload(folder.path(), "load --adapter --yes --backup " + backups.string() +
                                                 " " + kDelegateSample + Ports(units));
  EXPECT_EQ(run.status, 10);

  const auto old = folder.path() / "old.BIN";
  ASSERT_EQ(std::system((std::string(ORV_ORVLOAD) +
                         " make-firmware --kind delegate --version 2.00 --load-address 0xE180 " +
                         old.string())
                            .c_str()),
            0);
  auto bytes = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::map<std::string, json> byPort;
  for (const json& line : RecordLines(RecordFile(folder))) byPort[line["port"]] = line;
  ASSERT_EQ(byPort.size(), 3u);
  const json& numbered = byPort[Port(units[0])];
  const json& unnumbered = byPort[Port(units[1])];
  const json& failed = byPort[Port(units[2])];
  EXPECT_EQ(numbered["code"], 0);
  EXPECT_EQ(unnumbered["code"], 0);
  const std::filesystem::path first = numbered["backupFile"].get<std::string>();
  const std::filesystem::path second = unnumbered["backupFile"].get<std::string>();
  EXPECT_TRUE(first.filename().string().starts_with("00001234_")) << first;
  EXPECT_TRUE(second.filename().string().starts_with("sim_delegate_clock_virtual_id_2_")) << second;
  EXPECT_EQ(bytes(first), bytes(old));
  EXPECT_EQ(bytes(second), bytes(old));
  EXPECT_EQ(failed["code"], 10);
  EXPECT_EQ(failed["backupFailed"], true);
  EXPECT_FALSE(failed.contains("backupFile"));
  // Nothing but the two whole backups in the folder.
  std::set<std::string> made;
  for (const auto& entry : std::filesystem::directory_iterator(backups))
    made.insert(entry.path().filename().string());
  EXPECT_EQ(made, (std::set<std::string>{first.filename().string(), second.filename().string()}));

  // The command that loads the failed port again backs it up too.
  const auto summary = Events(run, "summary");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_NE(summary[0]["retry"].get<std::string>().find(" --backup " + backups.string()),
            std::string::npos);
}

// What one command cannot do with several ports ends before anything is sent.
TEST(ProductionLine, PortsThatCannotBeLoadedTogetherAreRefusedBeforehand) {
  TempFolder folder;
  const std::string load = "load --adapter --yes " + kDelegateSample;
  for (const std::string& ports : {
           // The same unit twice.
           Ports({"id=1", "id=1"}),
           // Simulated time for some ports only.
           Ports({"id=1"}) + " --port sim:delegate,id=2",
           // Two units in one state file.
           Ports({"id=1,state=" + (folder.path() / "unit.state").string(),
                  "id=2,state=" + (folder.path() / "unit.state").string()}),
       }) {
    SCOPED_TRACE(ports);
    EXPECT_EQ(Orvload(folder.path(), load + ports).status, 2);
  }
  EXPECT_EQ(Orvload(folder.path(), "identify" + Ports({"id=1", "id=2"})).status, 2);
  EXPECT_FALSE(std::filesystem::exists(RecordFile(folder)));
}

TEST(ProductionLine, TheExitStatusIsTheWorstCode) {
  struct Case {
    std::vector<int> codes;
    int worst;
  };
  for (const Case& c :
       {Case{{0, 0}, 0}, Case{{0, 16, 12}, 12}, Case{{18, 16, 5}, 5}, Case{{3, 21}, 21},
        Case{{22, 24, 1}, 1}, Case{{23, 13}, 13}, Case{{0, 99}, 99}}) {
    EXPECT_EQ(cli::WorstExitCode(c.codes), c.worst);
  }
  // Every code a port can end with has its place.
  for (const auto& meaning : cli::kExitStatusMeanings) {
    if (meaning.code == cli::kExitUsage || meaning.code == cli::kExitInvalidFile ||
        meaning.code == cli::kExitOperationFailed)
      continue;
    EXPECT_NE(std::find(cli::kWorstFirst.begin(), cli::kWorstFirst.end(), meaning.code),
              cli::kWorstFirst.end())
        << meaning.code;
  }
}

}  // namespace
}  // namespace orv::testing
