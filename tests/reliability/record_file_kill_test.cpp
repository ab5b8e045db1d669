// The production record under writers killed at random moments and under
// two writers at once: every line in the file stays whole and unaltered,
// and every line a writer was told it had written is there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "record/record_file.h"
#include "tests/support/temp_folder.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Each round forks a writer and kills it; a round takes a few milliseconds.
constexpr int kKillRounds = 300;

// The seq-th line of a writer: a record like those of orvload's loads, of a
// length that varies from line to line so that lines straddle the pages of
// the file, where a write can be cut short.
std::string RecordLine(int writer, int seq) {
  const auto padding = static_cast<std::size_t>((writer * 7919 + seq * 104729) % 6000);
  const nlohmann::json record{{"writer", writer},       {"seq", seq},
                              {"port", "sim:delegate"}, {"outcome", "Loading done!"},
                              {"serial", 1000 + seq},   {"padding", std::string(padding, 'x')}};
  return record.dump() + "\n";
}

std::string ReadFrom(const fs::path& file, std::size_t offset) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Parsed {
  std::vector<std::pair<int, int>> lines;  // writer and seq, in file order
  std::size_t wholeBytes = 0;              // up to the end of the last whole line
  std::string tail;                        // after the last newline
};

// Every line up to the last newline must be one of the writers' lines,
// byte for byte (and so valid JSON).
Parsed ParseLines(const std::string& text) {
  Parsed parsed;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start + 1);
    const auto record = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(record.is_discarded())
        << "not JSON at byte " << start << ": " << line.substr(0, 80);
    if (record.is_discarded()) continue;
    const int writer = record.value("writer", -1), seq = record.value("seq", -1);
    EXPECT_EQ(line, RecordLine(writer, seq)) << "line altered at byte " << start;
    parsed.lines.emplace_back(writer, seq);
  }
  parsed.wholeBytes = start;
  parsed.tail = text.substr(start);
  return parsed;
}

// Appends the writer's lines until killed (count < 0) or count lines are
// written, reporting each seq on `acks` once AppendRecordLine returned.
[[noreturn]] void Writer(const fs::path& file, int writer, int count, int acks) {
  for (int seq = 0; count < 0 || seq < count; ++seq) {
    if (!AppendRecordLine(file, RecordLine(writer, seq))) ::_exit(2);
    if (acks >= 0 && ::write(acks, &seq, sizeof seq) != static_cast<ssize_t>(sizeof seq))
      ::_exit(3);
  }
  ::_exit(0);
}

class RecordFile : public ::testing::Test {
 protected:
  testing::TempFolder temp_;
  fs::path file_ = temp_.path() / "Orvena" / "loads.jsonl";
};

TEST_F(RecordFile, WriterKilledAtAnyMomentLeavesOnlyWholeLines) {
  std::mt19937 random(4242);
  std::size_t checked = 0;  // the file up to here holds whole lines, checked
  int tornTails = 0;
  // A line cut just before its newline is whole: the next writer ends it.
  std::optional<std::pair<int, int>> endedByNext;
  for (int round = 0; round < kKillRounds; ++round) {
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(acks[0]);
      Writer(file_, round, -1, acks[1]);
    }
    ::close(acks[1]);
    int acknowledged = -1;
    ASSERT_EQ(::read(acks[0], &acknowledged, sizeof acknowledged),
              static_cast<ssize_t>(sizeof acknowledged));
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 1500)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own: " << status;
    for (int seq; ::read(acks[0], &seq, sizeof seq) == static_cast<ssize_t>(sizeof seq);)
      acknowledged = seq;
    ::close(acks[0]);

    // What this writer added: its lines in order, every acknowledged one,
    // at most one more whose write ended just before the kill, and at most
    // the start of the line it was writing, which the next writer removes
    // (or ends, when only its newline is missing).
    Parsed added = ParseLines(ReadFrom(file_, checked));
    if (endedByNext) {
      ASSERT_FALSE(added.lines.empty());
      ASSERT_EQ(added.lines.front(), *endedByNext) << "round " << round;
      added.lines.erase(added.lines.begin());
      endedByNext.reset();
    }
    ASSERT_GE(added.lines.size(), static_cast<std::size_t>(acknowledged + 1)) << "round " << round;
    ASSERT_LE(added.lines.size(), static_cast<std::size_t>(acknowledged + 2)) << "round " << round;
    for (std::size_t i = 0; i < added.lines.size(); ++i)
      ASSERT_EQ(added.lines[i], std::make_pair(round, static_cast<int>(i))) << "round " << round;
    if (!added.tail.empty()) {
      ++tornTails;
      const int seq = static_cast<int>(added.lines.size());
      const std::string cut = RecordLine(round, seq);
      EXPECT_EQ(cut.compare(0, added.tail.size(), added.tail), 0) << "round " << round;
      if (added.tail.size() + 1 == cut.size()) endedByNext.emplace(round, seq);
    }
    checked += added.wholeBytes;
  }
  // A last writer that is not killed leaves the whole file in whole lines.
  ASSERT_TRUE(AppendRecordLine(file_, RecordLine(kKillRounds, 0)));
  const Parsed all = ParseLines(ReadFrom(file_, 0));
  EXPECT_TRUE(all.tail.empty());
  std::map<int, int> next;  // every writer's lines in order from 0
  for (const auto& [writer, seq] : all.lines) EXPECT_EQ(seq, next[writer]++) << "writer " << writer;
  EXPECT_EQ(next.size(), static_cast<std::size_t>(kKillRounds + 1));
  std::printf("%d of %d writers were killed in the middle of a line\n", tornTails, kKillRounds);
}

TEST_F(RecordFile, TwoWritersAtOnceNeverMixTheirLines) {
  constexpr int kLines = 1500;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  pid_t children[2];
  for (int writer = 0; writer < 2; ++writer) {
    children[writer] = ::fork();
    ASSERT_GE(children[writer], 0);
    if (children[writer] == 0) {
      ::close(start[1]);
      char go;
      if (::read(start[0], &go, 1) != 1) ::_exit(4);  // both start together
      Writer(file_, writer, kLines, -1);
    }
  }
  ::close(start[0]);
  ASSERT_EQ(::write(start[1], "gg", 2), 2);
  ::close(start[1]);
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  const Parsed all = ParseLines(ReadFrom(file_, 0));
  EXPECT_TRUE(all.tail.empty());
  std::map<int, int> next;
  int switches = 0, last = -1;
  for (const auto& [writer, seq] : all.lines) {
    EXPECT_EQ(seq, next[writer]++) << "writer " << writer;
    switches += last >= 0 && writer != last;
    last = writer;
  }
  EXPECT_EQ(next[0], kLines);
  EXPECT_EQ(next[1], kLines);
  EXPECT_EQ(all.lines.size(), 2u * kLines);
  std::printf("the writers took turns %d times\n", switches);
}

}  // namespace
}  // namespace orv
