// orvload's runs in one process, as a production line runs them: every run
// gets its options and its Ctrl-C as values, so two runs side by side end as
// each would alone, and a stop asked of one leaves the other alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/orvload.h"
#include "tests/support/temp_folder.h"

namespace orv::testing {
namespace {

const std::string kDelegateSample = std::string(ORV_SAMPLES_DIR) + "/delegate-2.10.BIN";

// Ctrl-C as a test presses it: never, or from the run's look number
// `pressAt` on (the run looks whenever it lets events be handled).
class TestInterrupts final : public cli::InterruptSource {
 public:
  explicit TestInterrupts(int pressAt = -1) : pressAt_(pressAt) {}
  void Watch() override { watched_ = true; }
  bool Requested() const override {
    return watched_ && pressAt_ >= 0 && looks_.fetch_add(1) >= pressAt_;
  }

 private:
  const int pressAt_;
  std::atomic<bool> watched_{false};
  mutable std::atomic<int> looks_{0};
};

int OrvloadInProcess(std::vector<std::string> arguments, cli::InterruptSource& interrupts) {
  arguments.insert(arguments.begin(), "orvload");
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  return cli::RunOrvload(static_cast<int>(argv.size()), argv.data(), interrupts);
}

std::vector<nlohmann::json> RecordLines(const std::filesystem::path& file) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

class InProcess : public ::testing::Test {
 protected:
  // The settings, and with them the counters and the record, are the user's:
  // one folder for the whole process, as for one technician.
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
  std::filesystem::path RecordFile() const { return folder_.path() / "Orvena" / "loads.jsonl"; }

 private:
  TempFolder folder_;
};

const std::vector<std::string> kLoad = {"--port", "sim:delegate,clock=virtual", "load", "--yes",
                                        kDelegateSample};

TEST_F(InProcess, TwoLoadsSideBySideEndDoneWithTwoNumbers) {
  TestInterrupts first, second;
  auto a = std::async(std::launch::async, [&] { return OrvloadInProcess(kLoad, first); });
  auto b = std::async(std::launch::async, [&] { return OrvloadInProcess(kLoad, second); });
  EXPECT_EQ(a.get(), 0);
  EXPECT_EQ(b.get(), 0);
  const auto record = RecordLines(RecordFile());
  ASSERT_EQ(record.size(), 2u);
  std::set<int> numbers;
  for (const auto& line : record) {
    EXPECT_EQ(line["code"], 0);
    numbers.insert(line["serialAfter"].get<int>());
  }
  EXPECT_EQ(numbers, (std::set<int>{1000, 1001}));
}

TEST_F(InProcess, CtrlCStopsItsOwnRunOnly) {
  TestInterrupts pressed(40), never;
  auto stopped = std::async(std::launch::async, [&] { return OrvloadInProcess(kLoad, pressed); });
  auto loaded = std::async(std::launch::async, [&] { return OrvloadInProcess(kLoad, never); });
  EXPECT_EQ(stopped.get(), 16);
  EXPECT_EQ(loaded.get(), 0);
  const auto record = RecordLines(RecordFile());
  ASSERT_EQ(record.size(), 2u);
  std::multiset<int> codes;
  for (const auto& line : record) codes.insert(line["code"].get<int>());
  EXPECT_EQ(codes, (std::multiset<int>{0, 16}));
}

// On a production line Ctrl-C is one request for every port's run.
TEST_F(InProcess, CtrlCStopsEveryPortOfALine) {
  TestInterrupts pressed(60);
  std::vector<std::string> line = {"load", "--adapter", "--yes", kDelegateSample};
  for (const char* id : {"1", "2", "3"})
    line.insert(line.end(), {"--port", std::string("sim:delegate,clock=virtual,id=") + id});
  EXPECT_EQ(OrvloadInProcess(line, pressed), 16);
  const auto record = RecordLines(RecordFile());
  ASSERT_EQ(record.size(), 3u);
  for (const auto& entry : record) EXPECT_EQ(entry["code"], 16) << entry.dump();
}

}  // namespace
}  // namespace orv::testing
