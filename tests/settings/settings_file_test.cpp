#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "clock/virtual_clock.h"
#include "core/posix/reg_file_store.h"
#include "core/setting_names.h"
#include "core/user_settings.h"
#include "tests/support/temp_folder.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".tmp") != std::string::npos)
      names.push_back(e.path().filename().string());
  return names;
}

// Each round forks a writer and kills it; a round takes some 10 to 30 ms.
constexpr int kKillRounds = 120;

class SettingsFile : public ::testing::Test {
 protected:
  std::unique_ptr<SettingsStore> Open(std::string_view subKey = "") {
    auto store = OpenSettingsFile(file_, subKey);
    EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message);
    return store.ok() ? std::move(store).value() : nullptr;
  }

  testing::TempFolder temp_;
  fs::path file_ = temp_.path() / "Orvena" / "OrvLoader.reg";
};

TEST_F(SettingsFile, WritesRegistryExportTextThatReadsBack) {
  auto store = Open();
  ASSERT_TRUE(store);
  const std::string path = "C:\\fw\\\"new\"\\unit.s19";
  ASSERT_TRUE(store->WriteInteger("ComPortUpd", 1).ok());
  ASSERT_TRUE(store->WriteInteger("DelegateSerial", -1).ok());
  ASSERT_TRUE(store->WriteString("SourceFile", path).ok());
  ASSERT_TRUE(store->WriteString("Note", "two\nlines").ok());

  const std::string text = ReadAll(file_);
  EXPECT_TRUE(text.starts_with("Windows Registry Editor Version 5.00\n")) << text;
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Orvena\\OrvLoader]\n"), std::string::npos);
  EXPECT_NE(text.find("\"ComPortUpd\"=dword:00000001\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"DelegateSerial\"=dword:ffffffff\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"SourceFile\"=\"C:\\\\fw\\\\\\\"new\\\"\\\\unit.s19\"\n"),
            std::string::npos)
      << text;

  auto again = Open();
  EXPECT_EQ(*again->ReadInteger("ComPortUpd"), 1);
  EXPECT_EQ(*again->ReadInteger("DelegateSerial"), -1);
  EXPECT_EQ(*again->ReadString("SourceFile"), path);
  EXPECT_EQ(*again->ReadString("Note"), "two\nlines");
  // Value names compare as in the registry, without regard to case.
  EXPECT_TRUE(again->ValueExists("comportupd"));
  ASSERT_TRUE(again->WriteInteger("COMPORTUPD", 5).ok());
  EXPECT_EQ(*store->ReadInteger("ComPortUpd"), 5);
  EXPECT_EQ(ReadAll(file_).find("COMPORTUPD"), std::string::npos);
}

TEST_F(SettingsFile, StoresOfOneFileSeeEachOtherAtOnceAndKeepEachOthersValues) {
  auto main = Open();
  auto ports = Open(kPortsSubKey);
  ASSERT_TRUE(main && ports);
  ASSERT_TRUE(main->WriteInteger("ComPortUpd", 3).ok());
  ASSERT_TRUE(ports->WriteString("COM3", "/dev/ttyUSB0").ok());
  ASSERT_TRUE(ports->WriteString("COM4", "sim:central").ok());
  ASSERT_TRUE(main->WriteString("SourceFile", "/fw/a.s19").ok());

  EXPECT_FALSE(main->ValueExists("COM3"));
  EXPECT_FALSE(ports->ValueExists("ComPortUpd"));
  EXPECT_EQ(*ports->ReadString("COM3"), "/dev/ttyUSB0");
  EXPECT_EQ(*ports->ReadString("COM4"), "sim:central");
  EXPECT_EQ(*main->ReadInteger("ComPortUpd"), 3);
  EXPECT_NE(ReadAll(file_).find("[HKEY_CURRENT_USER\\Software\\Orvena\\OrvLoader\\Ports]\n"
                                "\"COM3\"=\"/dev/ttyUSB0\"\n"),
            std::string::npos);

  // Another process (or an editor) replacing the file is seen by the next read.
  std::string text = ReadAll(file_);
  text.replace(text.find("dword:00000003"), 14, "dword:00000009");
  WriteAll(file_, text);
  EXPECT_EQ(*main->ReadInteger("ComPortUpd"), 9);
}

TEST_F(SettingsFile, KeepsLinesItDoesNotWriteItself) {
  const std::string foreign =
      "Windows Registry Editor Version 5.00\n"
      "; kept by hand\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Other]\n"
      "\"Blob\"=hex:01,02,\\\n"
      "  03,04\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Orvena\\OrvLoader]\n"
      "\"ComPortUpd\"=dword:00000002\n";
  WriteAll(file_, foreign);
  auto store = Open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->WriteInteger("TargetProcessorType", 1).ok());
  EXPECT_EQ(ReadAll(file_), foreign + "\"TargetProcessorType\"=dword:00000001\n");
}

TEST_F(SettingsFile, WrongTypeIsReportedByName) {
  WriteAll(file_,
           "[HKEY_CURRENT_USER\\Software\\Orvena\\OrvLoader]\n"
           "\"ComPortUpd\"=\"3\"\n"
           "\"SourceFile\"=dword:00000001\n"
           "\"Blob\"=hex:00\n");
  auto store = Open();
  ASSERT_TRUE(store);
  auto n = store->ReadInteger("ComPortUpd");
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message, "Invalid data type for 'ComPortUpd'");
  EXPECT_EQ(store->ReadString("SourceFile").error().message, "Invalid data type for 'SourceFile'");
  EXPECT_EQ(store->ReadString("Blob").error().message, "Invalid data type for 'Blob'");
  auto updated = store->UpdateInteger("ComPortUpd", 0, [](std::int32_t v) { return v + 1; });
  ASSERT_FALSE(updated.ok());
  EXPECT_EQ(updated.error().message, "Invalid data type for 'ComPortUpd'");
  EXPECT_EQ(*store->ReadString("ComPortUpd"), "3");
}

TEST_F(SettingsFile, RefusedWriteFailsByNameAndChangesNothing) {
  auto store = Open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->WriteInteger("ComPortUpd", 2).ok());
  const std::string before = ReadAll(file_);

  ::chmod(file_.c_str(), 0444);
  auto w = store->WriteInteger("ComPortUpd", 4);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().message, "Failed to set data for 'ComPortUpd'");
  EXPECT_EQ(store->WriteString("SourceFile", "x").error().message,
            "Failed to set data for 'SourceFile'");
  EXPECT_EQ(ReadAll(file_), before);
  EXPECT_EQ(*store->ReadInteger("ComPortUpd"), 2);  // still readable
  EXPECT_TRUE(OpenSettingsFile(file_).ok());        // its key exists: nothing to write
}

TEST_F(SettingsFile, FullDiskLeavesTheOldFileWhole) {
  auto store = Open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->WriteString("SourceFile", "/fw/old.s19").ok());
  const std::string before = ReadAll(file_);
  // A file-size limit in a child makes every write past it fail as on a full disk.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto w = store->WriteString("SourceFile", std::string(1000, 'x'));
    bool right = !w.ok() && w.error().message == "Failed to set data for 'SourceFile'";
    ::_exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadAll(file_), before);
  EXPECT_TRUE(Temporaries(file_.parent_path()).empty());
}

TEST_F(SettingsFile, FolderThatCannotBeMadeFailsTheOpen) {
  WriteAll(temp_.path() / "Orvena", "a file where the folder should be");
  auto store = OpenSettingsFile(file_);
  ASSERT_FALSE(store.ok());
  EXPECT_NE(store.error().message.find(file_.string()), std::string::npos);
}

TEST_F(SettingsFile, MalformedFileIsReportedWithPathAndLineAndLeftAlone) {
  const std::string key = "[HKEY_CURRENT_USER\\Software\\Orvena\\OrvLoader]\n";
  struct Case {
    std::string text;
    int line;
  };
  const std::vector<Case> cases = {
      {"\"ComPortUpd\"=dword:00000001\n", 1},         // value before any key
      {key + "\"ComPortUpd\"=dword:0000000g\n", 2},   // not hex
      {key + "\"ComPortUpd\"=dword:000000001\n", 2},  // nine digits
      {key + "\"SourceFile\"=\"unterminated\n", 2},
      {key + "\"SourceFile\"=\"a\\qb\"\n", 2},  // unknown escape
      {key + "\"SourceFile\"=\"a\" trailing\n", 2},
      {key + "ComPortUpd=dword:00000001\n", 2},  // name not quoted
      {key + "\"ComPortUpd\" dword:00000001\n", 2},
      {key + "\"ComPortUpd\"=qword:00000001\n", 2},
      {key + "\"A\"=dword:00000001\n\"a\"=dword:00000002\n", 3},  // same name twice
      {key + "\n" + key, 3},                                      // same key twice
      {key + "[HKEY_CURRENT_USER\\Software\n", 2},
      {key + "\"Blob\"=hex:01,\\\n", 2},  // continues past the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteAll(file_, c.text);
    const std::string where = file_.string() + ":" + std::to_string(c.line) + ":";

    auto opened = OpenSettingsFile(file_);
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(opened.error().message.starts_with(where)) << opened.error().message;
  }

  // A store opened before the file went bad reports it on reads and writes,
  // and never writes defaults over it.
  fs::remove(file_);
  auto store = Open();
  ASSERT_TRUE(store);
  const std::string bad = key + "\"ComPortUpd\"=dword:1\n\"SourceFile\"=\"x\n";
  WriteAll(file_, bad);
  auto r = store->ReadInteger("ComPortUpd");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message.rfind(file_.string() + ":3:", 0), 0u) << r.error().message;
  EXPECT_FALSE(store->ValueExists("ComPortUpd"));
  auto created = store->ReadIntegerOrCreate("TargetProcessorType", 3);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message.rfind(file_.string() + ":3:", 0), 0u);
  EXPECT_FALSE(
      store->UpdateInteger("DelegateSerial", 0, [](std::int32_t v) { return v + 1; }).ok());
  EXPECT_EQ(ReadAll(file_), bad);
}

TEST_F(SettingsFile, AcceptsWhatAnEditorOrExportMayHold) {
  WriteAll(file_,
           "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
           "\r\n"
           "[HKEY_CURRENT_USER\\Software\\Orvena\\OrvLoader]\r\n"
           "\"ComPortUpd\"=dword:0000000A\r\n"
           "  \"SourceFile\" = \"C:\\\\fw\\\\unit.s19\"  \r\n"
           "@=\"default\"\n");
  auto store = Open();
  ASSERT_TRUE(store);
  EXPECT_EQ(*store->ReadInteger("ComPortUpd"), 10);
  EXPECT_EQ(*store->ReadString("SourceFile"), "C:\\fw\\unit.s19");
  EXPECT_EQ(*store->ReadString(""), "default");
}

TEST_F(SettingsFile, OpenUserSettingsFollowsXdgConfigHome) {
  ::setenv("XDG_CONFIG_HOME", temp_.path().c_str(), 1);
  auto store = OpenUserSettings();
  ASSERT_TRUE(store.ok());
  ASSERT_TRUE(store.value()->WriteInteger("ComPortUpd", 7).ok());
  EXPECT_EQ(*Open()->ReadInteger("ComPortUpd"), 7);
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", temp_.path().c_str(), 1);
  EXPECT_EQ(*UserSettingsFile(), temp_.path() / ".config" / "Orvena" / "OrvLoader.reg");
}

TEST_F(SettingsFile, TwoProcessesNeverTakeTheSameNumberFromOneCounter) {
  ASSERT_TRUE(Open());
  constexpr int kPerProcess = 100;
  int pipes[2][2];
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(::pipe(pipes[c]), 0);
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      auto store = OpenSettingsFile(file_);
      if (!store) ::_exit(2);
      for (int i = 0; i < kPerProcess; ++i) {
        auto n = store.value()->UpdateInteger(kSettingNames.delegateSerial,
                                              kSerialCounterStartForLoadRun,
                                              [](std::int32_t v) { return v + 1; });
        if (!n) ::_exit(3);
        std::int32_t value = *n;
        if (::write(pipes[c][1], &value, sizeof value) != sizeof value) ::_exit(4);
      }
      ::_exit(0);
    }
    ::close(pipes[c][1]);
  }
  std::set<std::int32_t> taken;
  int count = 0;
  for (int c = 0; c < 2; ++c) {
    std::int32_t value;
    while (::read(pipes[c][0], &value, sizeof value) == sizeof value) {
      taken.insert(value);
      ++count;
    }
    ::close(pipes[c][0]);
    int status = 0;
    ::waitpid(children[c], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(count, 2 * kPerProcess);
  EXPECT_EQ(taken.size(), static_cast<std::size_t>(2 * kPerProcess));
  EXPECT_EQ(*taken.begin(), 1000);
  EXPECT_EQ(*Open()->ReadInteger(kSettingNames.delegateSerial), 999 + 2 * kPerProcess);
}

// A copy that holds the lock (here in the middle of its own update) keeps a
// change waiting only up to the limit, and the change names that copy; once
// it lets go the change goes through.
TEST_F(SettingsFile, AChangeWaitsForAnotherCopyOnlySoLongAndNamesIt) {
  ASSERT_TRUE(Open());
  int held[2], release[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    auto store = OpenSettingsFile(file_);
    if (!store) ::_exit(2);
    auto n = store.value()->UpdateInteger("DelegateSerial", 999, [&](std::int32_t v) {
      char byte = 1;
      if (::write(held[1], &byte, 1) != 1 || ::read(release[0], &byte, 1) != 1) ::_exit(3);
      return v + 1;
    });
    ::_exit(n.ok() ? 0 : 4);
  }
  char byte = 0;
  ASSERT_EQ(::read(held[0], &byte, 1), 1);

  // On a virtual clock the five seconds pass without being waited out.
  VirtualClock clock;
  auto waiting = OpenSettingsFile(file_, "", {&clock, std::chrono::seconds{5}});
  ASSERT_TRUE(waiting.ok());
  const auto started = clock.Now();
  auto refused = waiting.value()->WriteInteger("ComPortUpd", 4);
  ASSERT_FALSE(refused.ok());
  EXPECT_GE(clock.Now() - started, std::chrono::seconds{5});
  const std::string& message = refused.error().message;
  EXPECT_NE(message.find("held by settings_tests (process " + std::to_string(holder) + ")"),
            std::string::npos)
      << message;
  EXPECT_FALSE(waiting.value()->ValueExists("ComPortUpd"));

  ASSERT_EQ(::write(release[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(waiting.value()->WriteInteger("ComPortUpd", 4).ok());
  EXPECT_EQ(*waiting.value()->ReadInteger("DelegateSerial"), 1000);
  for (int fd : {held[0], held[1], release[0], release[1]}) ::close(fd);
}

TEST_F(SettingsFile, SurvivesAWriterKilledAtAnyMoment) {
  auto store = Open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->WriteString("SourceFile", "/fw/keep.s19").ok());
  ASSERT_TRUE(store->WriteInteger("TargetProcessorType", 1).ok());
  std::mt19937 random(12345);
  std::int32_t lastSeen = -1;
  for (int round = 0; round < kKillRounds; ++round) {
    // The writer reports each counter value it saw written, so the file
    // must hold at least the last one reported before the kill.
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(acks[0]);
      auto own = OpenSettingsFile(file_);
      auto ports = OpenSettingsFile(file_, kPortsSubKey);
      if (!own || !ports) ::_exit(2);
      for (std::int32_t i = 0;; ++i) {
        auto counter =
            own.value()->UpdateInteger("Counter", 0, [](std::int32_t v) { return v + 1; });
        (void)own.value()->WriteString("Padding",
                                       std::string(static_cast<std::size_t>(i % 4000), 'p'));
        (void)ports.value()->WriteString("COM" + std::to_string(i % 8 + 1), "sim:central");
        if (counter.ok() &&
            ::write(acks[1], &counter.value(), sizeof(std::int32_t)) != sizeof(std::int32_t))
          ::_exit(3);
      }
    }
    ::close(acks[1]);
    // Killed at a random moment after its first round of writes.
    std::int32_t acknowledged = -1;
    ASSERT_EQ(::read(acks[0], &acknowledged, sizeof acknowledged),
              static_cast<ssize_t>(sizeof acknowledged));
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    for (std::int32_t v; ::read(acks[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v);)
      acknowledged = v;
    ::close(acks[0]);

    auto check = OpenSettingsFile(file_);
    ASSERT_TRUE(check.ok()) << "round " << round << ": " << check.error().message;
    EXPECT_EQ(*check.value()->ReadString("SourceFile"), "/fw/keep.s19");
    EXPECT_EQ(*check.value()->ReadInteger("TargetProcessorType"), 1);
    auto counter = check.value()->ReadInteger("Counter");
    ASSERT_TRUE(counter.ok()) << "round " << round;
    // The one write under way at the kill may have landed unreported.
    EXPECT_GE(*counter, acknowledged) << "round " << round;
    EXPECT_LE(*counter, acknowledged + 1) << "round " << round;
    EXPECT_GE(*counter, lastSeen);
    lastSeen = *counter;
    auto ports = OpenSettingsFile(file_, kPortsSubKey);
    ASSERT_TRUE(ports.ok());
    EXPECT_EQ(*ports.value()->ReadString("COM1"), "sim:central") << "round " << round;
  }
  EXPECT_GT(lastSeen, 0);
  // Temporaries of killed writers go with the next write.
  ASSERT_TRUE(store->WriteInteger("ComPortUpd", 1).ok());
  EXPECT_TRUE(Temporaries(file_.parent_path()).empty());
}

}  // namespace
}  // namespace orv
