// orvload as a script sees it: exit status, JSON events, the record file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/posix/reg_file_store.h"
#include "orvload_process.h"
#include "sequences/serial_number_assignment.h"
#include "tests/serial/pty_pair.h"
#include "tests/support/temp_folder.h"

namespace orv::testing {
namespace {

TEST(Refusals, EndWithTheirOwnCodesAndWriteNoRecord) {
  TempFolder folder;
  const std::string badFile = (folder.path() / "bad.BIN").string();
  std::ofstream(badFile) << "not firmware";
  struct Case {
    std::string arguments;
    int status;
  };
  for (const Case& c : {
           // Without a terminal the first question of a load by hand is refused.
           Case{"--port sim:delegate,clock=virtual load --no-adapter " + kDelegateSample, 5},
           // The adapter question of the default setting, refused the same way.
           Case{"--port sim:delegate,clock=virtual load " + kDelegateSample, 5},
           Case{"--port /dev/orv-no-such-port load --adapter " + kDelegateSample, 3},
           Case{"--port sim:delegate,clock=virtual load --adapter " + badFile, 4},
           Case{"load --processor Z9 " + kDelegateSample, 2},
       }) {
    const Outcome run = Orvload(folder.path(), c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    if (c.status != 2) {
      const auto outcome = Events(run, "outcome");
      ASSERT_EQ(outcome.size(), 1u) << c.arguments;
      EXPECT_EQ(outcome[0]["code"], c.status);
    }
    if (c.status == 5) {
      const auto prompts = Events(run, "prompt");
      ASSERT_FALSE(prompts.empty());
      EXPECT_EQ(prompts.back()["by"], "refused");
    }
  }
  // Only the run that got as far as the unit leaves a record line.
  const auto record = RecordLines(RecordFile(folder));
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0]["code"], 5);
  EXPECT_TRUE(record[0]["serialAfter"].is_null());
}

TEST(LoadEndToEnd, BootstrapLoadEndsDoneWithEventsAndRecord) {
  TempFolder folder;
  const auto log = folder.path() / "bench.jsonl";
  const Outcome run = Orvload(folder.path(), "--port sim:delegate,clock=virtual --log '" +
                                                 log.string() + "' load --yes " + kDelegateSample);
  ASSERT_EQ(run.status, 0);

  std::vector<std::string> phases;
  for (const auto& e : Events(run, "phase")) phases.push_back(e["phase"]);
  EXPECT_EQ(phases.back(), "done");
  const auto download = std::find(phases.begin(), phases.end(), "download");
  EXPECT_NE(download, phases.end());
  const auto programming = std::find(download, phases.end(), "programming");
  ASSERT_NE(programming, phases.end());
  EXPECT_EQ(*std::next(programming), "read-back");
  // The last progress of each phase: every block written, every byte read back
  // (the image and the two lead-in blocks of 64 below it).
  std::map<std::string, json> lastProgress;
  std::string phase;
  for (const auto& e : run.events) {
    if (e.value("event", "") == "phase") phase = e["phase"];
    if (e.value("event", "") == "progress") lastProgress[phase] = e;
  }
  ASSERT_EQ(lastProgress.size(), 2u);
  EXPECT_EQ(lastProgress["programming"]["bytesDone"], 7808);
  EXPECT_EQ(lastProgress["programming"]["blocksDone"], lastProgress["programming"]["blocksTotal"]);
  EXPECT_EQ(lastProgress["read-back"]["bytesDone"], 7808 + 128);
  EXPECT_EQ(lastProgress["read-back"]["bytesTotal"], 7808 + 128);
  EXPECT_EQ(lastProgress["read-back"]["percent"], 100);
  const auto serial = Events(run, "serial-number");
  ASSERT_EQ(serial.size(), 1u);
  EXPECT_EQ(serial[0]["after"], 1000);
  const auto outcome = Events(run, "outcome");
  ASSERT_EQ(outcome.size(), 1u);
  EXPECT_EQ(outcome[0]["code"], 0);
  EXPECT_EQ(outcome[0]["text"], "Loading done!");

  const auto record = RecordLines(RecordFile(folder));
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0]["code"], 0);
  EXPECT_EQ(record[0]["outcome"], "Loading done!");
  EXPECT_EQ(record[0]["port"], "sim:delegate,clock=virtual");
  EXPECT_EQ(record[0]["serialBefore"], 0);
  EXPECT_EQ(record[0]["serialAfter"], 1000);
  EXPECT_EQ(record[0]["file"], "delegate-2.10.BIN");
  EXPECT_EQ(record[0]["kind"], "delegate");
  EXPECT_EQ(record[0]["version"], 2.1);
  EXPECT_EQ(record[0]["checkWord"], "0000");
  EXPECT_GT(record[0]["seconds"].get<double>(), 1.0);
  EXPECT_EQ(RecordLines(log), record);
}

// A unit that runs whatever it holds, with a worn cell in the middle of a
// page: the read-back ends the load with 22 before the restart; without it
// the load ends done.
TEST(LoadEndToEnd, AWeakCellEndsTheLoadWith22UnlessTheReadBackIsSkipped) {
  const std::string port =
      "--port sim:delegate,clock=virtual,self-check=off,firmware=none,weak-cell=0xE9A1 ";
  TempFolder folder;
  const Outcome run = Orvload(folder.path(), port + "load --yes " + kDelegateSample);
  EXPECT_EQ(run.status, 22);
  EXPECT_TRUE(Events(run, "serial-number").empty());
  for (const auto& e : Events(run, "phase")) EXPECT_NE(e["phase"], "restart");
  const auto outcome = Events(run, "outcome");
  ASSERT_EQ(outcome.size(), 1u);
  EXPECT_EQ(outcome[0]["text"],
            "Read-back failed at 0xE9A1: the unit holds 0x97, the file 0x96. Load the unit again!");
  const auto record = RecordLines(RecordFile(folder));
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0]["code"], 22);
  EXPECT_EQ(record[0]["verifyAddress"], "0xE9A1");
  EXPECT_EQ(record[0]["verifyUnit"], 0x97);
  EXPECT_EQ(record[0]["verifyFile"], 0x96);

  TempFolder skipped;
  const Outcome unchecked =
      Orvload(skipped.path(), port + "load --no-verify --yes " + kDelegateSample);
  EXPECT_EQ(unchecked.status, 0);
  for (const auto& e : Events(unchecked, "phase")) EXPECT_NE(e["phase"], "read-back");
}

// Central firmware into a central unit with on-chip EEPROM (the processor
// setting's default, E1): no block goes to the window $B600-$B7FF, the page is
// set again for $B800, the load ends done and the unit is numbered from the
// central units' counter.
TEST(LoadEndToEnd, CentralFirmwareIntoACentralUnitEndsDone) {
  TempFolder folder;
  const auto wire = folder.path() / "wire.log";
  const Outcome run = Orvload(
      folder.path(), "--port sim:central,clock=virtual,log=" + wire.string() + " load --adapter " +
                         std::string(ORV_SAMPLES_DIR) + "/central-2.10.BIN");
  EXPECT_EQ(run.status, 0);
  // The bytes sent to the unit, as the wire log lists them.
  std::string sent;
  std::ifstream log(wire);
  for (std::string line; std::getline(log, line);) {
    const auto at = line.find("host>unit ");
    if (at != std::string::npos) sent += line.substr(at + 10, 2) + " ";
  }
  EXPECT_NE(sent.find("01 02 b8 01 00 "), std::string::npos) << "no block after the window";
  const auto record = RecordLines(RecordFile(folder));
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0]["kind"], "central");
  EXPECT_EQ(record[0]["serialAfter"], 1000);
  auto store = OpenSettingsFile(folder.path() / "Orvena" / "OrvLoader.reg");
  ASSERT_TRUE(store.ok());
  EXPECT_EQ(store.value()->ReadInteger("CentralSerial").value(), 1000);
  EXPECT_FALSE(store.value()->ValueExists("DelegateSerial"));
}

// A production line cannot accept a unit it has no record of: a load that
// went well but whose record line could not be written ends 1, not 0.
TEST(LoadEndToEnd, ALoadWithoutItsRecordLineEndsWithTheRecordsCode) {
  TempFolder folder;
  // The second record is a folder: no line can be appended to it.
  const Outcome run =
      Orvload(folder.path(), "--port sim:delegate,clock=virtual --log '" + folder.path().string() +
                                 "' load --yes " + kDelegateSample);
  EXPECT_EQ(run.status, 1);
  const auto outcome = Events(run, "outcome");
  ASSERT_EQ(outcome.size(), 1u);
  EXPECT_EQ(outcome[0]["code"], 1) << "the outcome event tells what the exit status tells";
  const auto serial = Events(run, "serial-number");
  ASSERT_EQ(serial.size(), 1u) << "the unit was loaded and numbered all the same";
  EXPECT_EQ(serial[0]["after"], 1000);
  EXPECT_EQ(RecordLines(RecordFile(folder)).size(), 1u);
}

TEST(LoadEndToEnd, DelegateFirmwareIntoACentralUnitEndsTargetMismatch) {
  TempFolder folder;
  const Outcome run =
      Orvload(folder.path(), "--port sim:central,clock=virtual load --yes " + kDelegateSample);
  EXPECT_EQ(run.status, 17);
  EXPECT_TRUE(Events(run, "serial-number").empty());
  const auto record = RecordLines(RecordFile(folder));
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0]["code"], 17);
  EXPECT_TRUE(record[0]["serialAfter"].is_null());
}

TEST(LoadEndToEnd, TwoLoadsAtOnceGetTwoSerialNumbers) {
  TempFolder folder;
  auto load = [&] {
    return Orvload(folder.path(),
                   "--port sim:delegate,clock=virtual load --yes " + kDelegateSample);
  };
  auto first = std::async(std::launch::async, load);
  auto second = std::async(std::launch::async, load);
  const Outcome a = first.get(), b = second.get();
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  const auto record = RecordLines(RecordFile(folder));
  ASSERT_EQ(record.size(), 2u);
  std::set<int> serials;
  for (const auto& line : record) serials.insert(line["serialAfter"].get<int>());
  EXPECT_EQ(serials, (std::set<int>{1000, 1001}));

  // The window's next-free button reads the same counter.
  auto store = OpenSettingsFile(folder.path() / "Orvena" / "OrvLoader.reg");
  ASSERT_TRUE(store.ok());
  const auto proposed = ProposeNextFreeSerialNumber(*store.value(), FirmwareKind::Delegate);
  ASSERT_TRUE(proposed.ok());
  EXPECT_EQ(proposed.value(), 1002u);
}

// The prompts' texts in the order the run showed them.
std::vector<std::string> PromptTexts(const Outcome& run) {
  std::vector<std::string> texts;
  for (const auto& e : Events(run, "prompt")) texts.push_back(e["text"]);
  return texts;
}

bool Contains(const std::vector<std::string>& texts, const std::string& head) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.starts_with(head); });
}

// Without a loader adapter the simulated unit's port does what each
// confirmed prompt asks: answered by --yes or on a terminal, the manual
// procedure ends "Loading done!".
TEST(LoadEndToEnd, AssistedLoadOnTheSimulatedUnitEndsDone) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "answered on a terminal" : "answered by --yes");
    TempFolder folder;
    serial::testing::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(::fcntl(pty.master(), F_SETFD, FD_CLOEXEC), 0);
    // Held open here, so the answers wait in the terminal until orvload reads them.
    const int slave = ::open(pty.slave_name().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    // Power off: OK; serial number 2000 or higher: Yes; SELECT key: OK; the
    // power cycle's notice and the serial number's: Enter, as a notice
    // waits for its OK at a terminal.
    const std::string answers = "ok\nyes\nok\n\n\n";
    ASSERT_TRUE(pty.Send(std::vector<std::uint8_t>(answers.begin(), answers.end())));
    const Outcome run =
        terminal
            ? Orvload(folder.path(),
                      "--port sim:delegate,clock=virtual load --no-adapter " + kDelegateSample,
                      "/dev/null", pty.slave_name())
            : Orvload(folder.path(), "--port sim:delegate,clock=virtual load --no-adapter --yes " +
                                         kDelegateSample);
    ::close(slave);
    EXPECT_EQ(run.status, 0);
    // At a terminal every prompt waits for its answer, notices included.
    if (terminal) {
      for (const auto& e : Events(run, "prompt")) EXPECT_EQ(e["by"], "terminal") << e["text"];
    }
    const auto prompts = PromptTexts(run);
    for (const char* head : {"Turn off the Central Unit power",
                             "Make sure the central unit power "
                             "is off. Press the front panel",
                             "Loading done! Turn the Central Unit power off"})
      EXPECT_TRUE(Contains(prompts, head)) << head;
    const auto ended = Events(run, "outcome");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0]["text"], "Loading done!");
    EXPECT_EQ(ended[0]["serialNumber"], 1000);
  }
}

void WriteCounter(const TempFolder& folder, std::int32_t value) {
  auto store = OpenSettingsFile(folder.path() / "Orvena" / "OrvLoader.reg");
  ASSERT_TRUE(store.ok());
  ASSERT_TRUE(store.value()->WriteInteger("DelegateSerial", value).ok());
}

std::string OutcomeText(const Outcome& run) {
  const auto ended = Events(run, "outcome");
  return ended.size() == 1 ? ended[0].value("text", "") : "";
}

// A used-up counter is told before anything is sent, as a question: refused
// (no terminal, no --yes) nothing reaches the unit; answered Yes a unit
// without a number is loaded and ends 23, one with a number ends done.
// set-serial --next says the same. The counter is named in words.
TEST(LoadEndToEnd, AUsedUpCounterAsksAtStartAndLoadsWithoutANumber) {
  const std::string words = "the delegate units' counter";
  const std::string usedUp = "No serial number can be given: " + words + " is used up!";
  struct Case {
    std::string unit;     // the sim: port's options beyond the clock
    std::string command;  // with the global options it needs
    int status;
    std::string text;  // of the outcome, or of the last prompt for set-serial
    bool programmed;
  };
  const std::string load = "load --adapter " + kDelegateSample;
  for (const Case& c : {
           Case{"", load, 5, "Loading was interrupted by the user", false},
           Case{"", load + " --yes", 23, usedUp, true},
           Case{",serial=1234", load + " --yes", 0, "Loading done!", true},
           Case{"", "--lang swedish " + load + " --yes", 23,
                "Inget serienummer kan ges: delegatenheternas räknare är slut!", true},
           Case{"", "set-serial --next --yes", 23, usedUp, false},
       }) {
    SCOPED_TRACE(c.unit + " " + c.command);
    TempFolder folder;
    WriteCounter(folder, 16777215);
    const auto wire = folder.path() / "wire.log";
    const Outcome run =
        Orvload(folder.path(), "--port sim:delegate,clock=virtual,log=" + wire.string() + c.unit +
                                   " " + c.command);
    EXPECT_EQ(run.status, c.status);
    const auto prompts = PromptTexts(run);
    ASSERT_FALSE(prompts.empty());
    if (c.command.find("load ") != std::string::npos) {
      EXPECT_TRUE(prompts[0].starts_with("No serial number is left to give: " + words) ||
                  prompts[0].starts_with("Det finns inga serienummer kvar att ge: "))
          << prompts[0];
      EXPECT_EQ(OutcomeText(run), c.text);
    } else {
      EXPECT_EQ(prompts.back(), c.text);
      EXPECT_TRUE(Events(run, "serial-number").empty());
    }
    bool programmed = false;
    for (const auto& e : Events(run, "phase")) programmed |= e["phase"] == "programming";
    EXPECT_EQ(programmed, c.programmed);
    if (c.status == 5) {
      EXPECT_EQ(std::filesystem::file_size(wire), 0u);
    }
    auto store = OpenSettingsFile(folder.path() / "Orvena" / "OrvLoader.reg");
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(store.value()->ReadInteger("DelegateSerial").value(), 16777215);
  }
}

// A settings file marked read-only: the counter cannot give a number, which
// is found before the unit is sent one. The load ends 24 with the unit
// loaded but unnumbered, and set-serial --next ends 24 with nothing written.
TEST(LoadEndToEnd, ACounterThatCannotBeSavedEndsWith24AndNoUnitGetsItsNumber) {
  TempFolder folder;
  const std::string load = "--port sim:delegate,clock=virtual load --adapter " + kDelegateSample;
  ASSERT_EQ(Orvload(folder.path(), load).status, 0);  // the settings exist, the counter holds 1000
  const auto settingsFile = folder.path() / "Orvena" / "OrvLoader.reg";
  {
    // A start with no file chosen writes the empty choice again; one is chosen.
    auto store = OpenSettingsFile(settingsFile);
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(store.value()->WriteString("SourceFile", kDelegateSample).ok());
  }
  std::filesystem::permissions(settingsFile, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  const Outcome run = Orvload(folder.path(), load);
  const Outcome next =
      Orvload(folder.path(), "--port sim:delegate,clock=virtual set-serial --next --yes");
  std::filesystem::permissions(settingsFile, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(run.status, 24);
  EXPECT_EQ(OutcomeText(run),
            "Loaded without a serial number: the delegate units' counter could not be saved!");
  const auto record = RecordLines(RecordFile(folder));
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[1]["code"], 24);
  EXPECT_EQ(record[1]["serialBefore"], 0);
  EXPECT_EQ(record[1]["serialAfter"], 0);

  EXPECT_EQ(next.status, 24);
  EXPECT_TRUE(Events(next, "serial-number").empty());
  auto store = OpenSettingsFile(settingsFile);
  ASSERT_TRUE(store.ok());
  EXPECT_EQ(store.value()->ReadInteger("DelegateSerial").value(), 1000);
}

// Every way a load can end gives its own exit status, and the outcome event
// and the production record carry the same code: a script and the record
// never disagree about a unit.
TEST(LoadEndToEnd, EveryEndingHasOneCodeInStatusEventAndRecord) {
  struct Case {
    const char* unit;     // sim: options after the kind
    const char* options;  // load options besides the file
    const char* answers;  // typed on a terminal; none: standard input is no terminal
    int status;
  };
  for (const Case& c : {
           Case{"", "--adapter", nullptr, 0},
           Case{",drop-to-host=1", "--adapter", nullptr, 10},
           Case{",ber-to-host=0.01", "--adapter", nullptr, 11},
           Case{",mute", "--adapter", nullptr, 12},
           Case{",stuck-cell=0xE108", "--adapter", nullptr, 13},
           Case{",mute", "--adapter --reset-parameters --yes", nullptr, 14},
           Case{",refuse-serial", "--adapter", nullptr, 15},
           // The unit holds newer firmware: "write anyway?" answered No.
           Case{",version=3.00", "--adapter", "no\n", 18},
           // "All settings will be erased, continue?" answered No: no run.
           Case{"", "--adapter --reset-parameters", "no\n", 18},
           Case{",firmware=none,weak-cell=0xE9A1", "--adapter", nullptr, 22},
       }) {
    const std::string unit = std::string("sim:delegate,clock=virtual") + c.unit;
    SCOPED_TRACE(unit + " load " + c.options);
    TempFolder folder;
    serial::testing::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(::fcntl(pty.master(), F_SETFD, FD_CLOEXEC), 0);
    int slave = -1;
    if (c.answers) {
      // Held open here, so the answers wait in the terminal until orvload reads them.
      slave = ::open(pty.slave_name().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(slave, 0);
      const std::string answers = c.answers;
      ASSERT_TRUE(pty.Send(std::vector<std::uint8_t>(answers.begin(), answers.end())));
    }
    const Outcome run =
        Orvload(folder.path(), "--port " + unit + " load " + c.options + " " + kDelegateSample,
                "/dev/null", c.answers ? pty.slave_name() : "/dev/null");
    if (slave >= 0) ::close(slave);
    EXPECT_EQ(run.status, c.status);
    const auto ended = Events(run, "outcome");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0]["code"], c.status);
    const auto record = RecordLines(RecordFile(folder));
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0]["code"], c.status);
    EXPECT_EQ(record[0]["outcome"], ended[0]["text"]);
  }
}

// Ctrl-C while a question waits for its answer: the load stops at its next
// check, with the code of a Stop.
TEST(LoadEndToEnd, CtrlCStopsTheLoadWithItsOwnCode) {
  TempFolder folder;
  serial::testing::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_EQ(::fcntl(pty.master(), F_SETFD, FD_CLOEXEC), 0);
  int output[2], errors[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int terminal = ::open(pty.slave_name().c_str(), O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::dup2(terminal, 0) < 0 || ::dup2(output[1], 1) < 0 ||
        ::dup2(errors[1], 2) < 0 || ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1) != 0)
      ::_exit(127);
    // The unit holds newer firmware: orvload asks before it writes.
    const std::string file = kDelegateSample;
    ::execl(ORV_ORVLOAD, ORV_ORVLOAD, "--json", "--port", "sim:delegate,clock=virtual,version=3.00",
            "load", "--adapter", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(output[1]);
  ::close(errors[1]);
  // The question's prompt on standard error: orvload waits for its answer.
  std::string said;
  char buffer[512];
  while (said.find("(default No) > ") == std::string::npos) {
    const ssize_t n = ::read(errors[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ASSERT_NE(said.find("write anyway?"), std::string::npos) << said;
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  // Written as it is: orvload, waiting for the line, may read it before a
  // look at the terminal's queue could see it arrive.
  const std::string yes = "yes\n";
  ASSERT_EQ(::write(pty.master(), yes.data(), yes.size()), static_cast<ssize_t>(yes.size()));
  std::string events;
  for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;)
    events.append(buffer, static_cast<std::size_t>(n));
  while (::read(errors[0], buffer, sizeof buffer) > 0) {
  }
  ::close(output[0]);
  ::close(errors[0]);
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 16);
  std::optional<json> outcome;
  std::istringstream lines(events);
  for (std::string line; std::getline(lines, line);) {
    const json e = json::parse(line, nullptr, false);
    if (e.is_object() && e.value("event", "") == "outcome") outcome = e;
  }
  ASSERT_TRUE(outcome);
  EXPECT_EQ((*outcome)["code"], 16);
  EXPECT_EQ((*outcome)["text"], "Loading was interrupted by the user");
  const auto record = RecordLines(RecordFile(folder));
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0]["code"], 16);
}

TEST(ConfigureEndToEnd, IdentifyReportsTheCentralUnit) {
  TempFolder folder;
  const Outcome run = Orvload(folder.path(), "--port sim:central,clock=virtual identify");
  ASSERT_EQ(run.status, 0);
  const auto unit = Events(run, "unit");
  ASSERT_EQ(unit.size(), 1u);
  EXPECT_EQ(unit[0]["unitType"], "central");
  EXPECT_TRUE(unit[0].contains("version"));
  EXPECT_FALSE(std::filesystem::exists(RecordFile(folder)));
}

// 16777214 reads back as "no serial number": refused when typed, passed
// over by --next.
TEST(ConfigureEndToEnd, TheNoNumberMarkIsRefusedAndNeverProposed) {
  TempFolder folder;
  const Outcome typed =
      Orvload(folder.path(), "--port sim:delegate,clock=virtual set-serial 16777214");
  EXPECT_EQ(typed.status, 6);
  const auto prompts = PromptTexts(typed);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0],
            "Serial number 16777214 (0xFFFFFE) means 'no serial number' to the unit and cannot be "
            "given. Choose another number!");
  EXPECT_TRUE(Events(typed, "serial-number").empty());

  {
    auto store = OpenSettingsFile(folder.path() / "Orvena" / "OrvLoader.reg");
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(store.value()->WriteInteger("DelegateSerial", 16777213).ok());
  }
  const Outcome next =
      Orvload(folder.path(), "--port sim:delegate,clock=virtual set-serial --next --yes");
  EXPECT_EQ(next.status, 0);
  const auto written = Events(next, "serial-number");
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0]["after"], 16777215);
}

// A unit that answers its serial number's write with a refusal keeps its
// number; the operation fails, and the counter does not move.
TEST(ConfigureEndToEnd, ARefusedSerialNumberFailsAndLeavesTheCounter) {
  TempFolder folder;
  const Outcome run =
      Orvload(folder.path(),
              "--port sim:delegate,clock=virtual,serial=77,refuse-serial set-serial --next --yes");
  EXPECT_EQ(run.status, 6);
  const auto ended = Events(run, "outcome");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]["code"], 6);
  EXPECT_TRUE(Events(run, "serial-number").empty());
  auto store = OpenSettingsFile(folder.path() / "Orvena" / "OrvLoader.reg");
  ASSERT_TRUE(store.ok());
  EXPECT_EQ(store.value()->ReadInteger("DelegateSerial").value(), 0);
}

// A unit that does not answer is no unit: identify fails with 6 and says so.
TEST(ConfigureEndToEnd, ASilentUnitIsNotIdentified) {
  TempFolder folder;
  const Outcome run = Orvload(folder.path(), "--port sim:delegate,clock=virtual,mute identify");
  EXPECT_EQ(run.status, 6);
  const auto ended = Events(run, "outcome");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]["code"], 6);
  EXPECT_TRUE(Events(run, "unit").empty());
}

// A number given on the command line is the unit's and nobody else's: the
// counter stays where it stood, also when the number is the counter's next.
TEST(ConfigureEndToEnd, AGivenNumberIsWrittenAndLeavesTheCounter) {
  TempFolder folder;
  {
    auto store = OpenSettingsFile(folder.path() / "Orvena" / "OrvLoader.reg");
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(store.value()->WriteInteger("DelegateSerial", 999).ok());
  }
  for (int number : {4242, 1000, 12}) {
    SCOPED_TRACE(number);
    const Outcome run =
        Orvload(folder.path(),
                "--port sim:delegate,clock=virtual set-serial --yes " + std::to_string(number));
    EXPECT_EQ(run.status, 0);
    const auto written = Events(run, "serial-number");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["after"], number);
  }
  auto store = OpenSettingsFile(folder.path() / "Orvena" / "OrvLoader.reg");
  ASSERT_TRUE(store.ok());
  EXPECT_EQ(store.value()->ReadInteger("DelegateSerial").value(), 999);
}

std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A pseudo-terminal drives neither RTS nor DTR, as some adapters' drivers do not.
TEST(PortFailures, ALoaderAdapterOnAPortWithoutModemLinesIsRefusedBeforeTheLoad) {
  TempFolder folder;
  serial::testing::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const Outcome run =
      Orvload(folder.path(), "--port " + pty.slave_name() + " load --adapter " + kDelegateSample);
  EXPECT_EQ(run.status, 21);
  const auto outcome = Events(run, "outcome");
  ASSERT_EQ(outcome.size(), 1u);
  EXPECT_EQ(outcome[0]["code"], 21);
  EXPECT_NE(outcome[0]["text"].get<std::string>().find("RTS and DTR"), std::string::npos);
  EXPECT_TRUE(Events(run, "progress").empty());
  // Nothing went to the unit: not even the bootstrap's lead byte.
  EXPECT_TRUE(pty.Receive(1, std::chrono::milliseconds(100)).empty());
  EXPECT_FALSE(std::filesystem::exists(RecordFile(folder)));
}

// Kept on the wall clock (label wall-clock): orvload runs a real device on
// the steady clock. The adapter is pulled out once identification has set
// the line to 9600 baud, right after the port opened; more than 3 s of its
// fixed pauses (1024 ms and 2048 ms) lie ahead before it can end, and the
// test needs a few milliseconds of them, so even a machine many times slower
// pulls it in time.
TEST(PortFailuresWallClock, AVanishedPortEndsWithItsOwnCodeAndALineNamingTheDevice) {
  TempFolder folder;
  serial::testing::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const auto errors = folder.path() / "errors.txt";
  auto run = std::async(std::launch::async, [&] {
    return Orvload(folder.path(), "--port " + pty.slave_name() + " identify", errors.string());
  });
  ASSERT_TRUE(serial::testing::PtyPair::Settle([&] { return pty.Speed() == B9600; }))
      << "orvload never set the line";
  pty.CloseMaster();
  const Outcome outcome = run.get();
  EXPECT_EQ(outcome.status, 20);
  const auto ended = Events(outcome, "outcome");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]["code"], 20);
  const std::string text = FileText(errors);
  EXPECT_NE(text.find("orvload: " + pty.slave_name() + ": "), std::string::npos) << text;
  EXPECT_NE(text.find("gone away"), std::string::npos) << text;
}

// The same on simulated time, in the middle of a load: the cable comes out
// of the port 30 s into programming. The load's own ending (no reply) gives
// way to the vanished port's code, in the exit status, the event and the
// record alike.
TEST(PortFailures, APortPulledDuringALoadEndsWithItsOwnCodeEverywhere) {
  TempFolder folder;
  const auto errors = folder.path() / "errors.txt";
  const std::string port = "sim:delegate,clock=virtual,pull-ms=30000";
  const Outcome run =
      Orvload(folder.path(), "--port " + port + " load --adapter --yes " + kDelegateSample,
              errors.string());
  EXPECT_EQ(run.status, 20);
  const auto ended = Events(run, "outcome");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]["code"], 20);
  bool programmed = false;
  for (const auto& phase : Events(run, "phase")) programmed |= phase["phase"] == "programming";
  EXPECT_TRUE(programmed) << "the cable came out before programming began";
  const std::string text = FileText(errors);
  EXPECT_NE(text.find("orvload: " + port + ": "), std::string::npos) << text;
  EXPECT_NE(text.find("gone away"), std::string::npos) << text;
  const auto record = RecordLines(RecordFile(folder));
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0]["code"], 20);
}

// orvload speaks the window's language: --lang, else the stored choice, else
// the user's own language (here the locale), English when that is neither.
TEST(Language, FollowsTheStoredChoiceElseTheUsersLanguage) {
  TempFolder folder;
  const std::string identify = "--port /dev/orv-no-such-port identify";
  const auto textOf = [&](const std::string& arguments) {
    const auto outcome = Events(Orvload(folder.path(), arguments), "outcome");
    return outcome.size() == 1 ? outcome[0].value("text", "") : "";
  };
  const std::string english = textOf("--lang english " + identify);
  const std::string swedish = textOf("--lang swedish " + identify);
  ASSERT_FALSE(english.empty());
  ASSERT_NE(english, swedish);

  const char* const before = std::getenv("LC_ALL");
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  struct Case {
    const char* locale;
    int selection;
    const std::string& expected;
  };
  for (const Case& c : {Case{"sv_SE.UTF-8", 0, swedish}, Case{"en_GB.UTF-8", 0, english},
                        Case{"de_DE.UTF-8", 0, english}, Case{"sv_SE.UTF-8", 1, english},
                        Case{"en_GB.UTF-8", 2, swedish}}) {
    SCOPED_TRACE(std::string(c.locale) + " selection " + std::to_string(c.selection));
    {
      auto store = OpenSettingsFile(folder.path() / "Orvena" / "OrvLoader.reg");
      ASSERT_TRUE(store.ok());
      ASSERT_TRUE(store.value()->WriteInteger("SoftwareLanguageSelection", c.selection).ok());
    }
    ::setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(textOf(identify), c.expected);
    // The named language wins over both.
    EXPECT_EQ(textOf("--lang english " + identify), english);
  }
  if (saved)
    ::setenv("LC_ALL", saved->c_str(), 1);
  else
    ::unsetenv("LC_ALL");
}

// The unit read back into a file and compared with one: a load of each
// sample, a read that gives the sample again byte for byte, and compares
// that tell whether the unit holds a file.
std::vector<std::uint8_t> FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ReadEndToEnd, ALoadedSampleReadsBackByteForByteAndComparesEqual) {
  for (const std::string kind : {"delegate", "central"}) {
    SCOPED_TRACE(kind);
    TempFolder folder;
    const std::string sample = std::string(ORV_SAMPLES_DIR) + "/" + kind + "-2.10.BIN";
    const std::string unit =
        "--port sim:" + kind + ",clock=virtual,state=" + (folder.path() / "unit.state").string();
    ASSERT_EQ(Orvload(folder.path(), unit + ",firmware=none load --adapter --yes " + sample).status,
              0);
    const auto out = folder.path() / "read.BIN";
    const Outcome read = Orvload(folder.path(), unit + " read --adapter " + out.string());
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(FileBytes(out), FileBytes(sample));
    bool readPhase = false;
    for (const auto& phase : Events(read, "phase")) readPhase |= phase["phase"] == "read";
    EXPECT_TRUE(readPhase);
    const auto progress = Events(read, "progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back()["bytesDone"], progress.back()["bytesTotal"]);

    const Outcome compare = Orvload(folder.path(), unit + " compare --adapter " + sample);
    EXPECT_EQ(compare.status, 0);
    EXPECT_TRUE(Events(compare, "difference").empty());

    // One line for each: the load, the read (the file it made, the unit
    // keeping its number) and the compare.
    const auto record = RecordLines(RecordFile(folder));
    ASSERT_EQ(record.size(), 3u);
    EXPECT_FALSE(record[0].contains("operation"));
    EXPECT_EQ(record[1]["operation"], "read");
    EXPECT_EQ(record[1]["file"], "read.BIN");
    EXPECT_EQ(record[1]["kind"], kind);
    EXPECT_EQ(record[1]["version"], 2.1);
    EXPECT_EQ(record[1]["serialAfter"], 1000);
    EXPECT_EQ(record[2]["operation"], "compare");
    EXPECT_EQ(record[2]["code"], 0);
    EXPECT_EQ(record[2]["differences"], 0);
  }
}

TEST(ReadEndToEnd, CompareNamesTheWeakCellAndEndsWith25) {
  TempFolder folder;
  const std::string unit = "--port sim:delegate,clock=virtual,self-check=off,state=" +
                           (folder.path() / "unit.state").string();
  // A worn cell the load without its read-back does not notice.
  ASSERT_EQ(Orvload(folder.path(), unit +
                                       ",firmware=none,weak-cell=0xE9A1 load --adapter --yes "
                                       "--no-verify " +
                                       kDelegateSample)
                .status,
            0);
  const auto errors = folder.path() / "errors.txt";
  const Outcome compare =
      Orvload(folder.path(), unit + " compare --adapter " + kDelegateSample, errors.string());
  EXPECT_EQ(compare.status, 25);
  const auto differences = Events(compare, "difference");
  ASSERT_EQ(differences.size(), 1u);
  EXPECT_EQ(differences[0]["address"], "0xE9A1");
  EXPECT_EQ(differences[0]["length"], 1);
  EXPECT_EQ(differences[0]["unit"], json::array({0x97}));
  EXPECT_EQ(differences[0]["file"], json::array({0x96}));
  EXPECT_NE(FileText(errors).find("0xE9A1, length 1: the unit holds 97, the file 96"),
            std::string::npos);
  const auto record = RecordLines(RecordFile(folder)).back();
  EXPECT_EQ(record["code"], 25);
  EXPECT_EQ(record["verifyAddress"], "0xE9A1");
}

TEST(ReadEndToEnd, AReadThatFailsLeavesNoFile) {
  struct Case {
    std::string unit;
    std::string out;  // in the test's folder
    int status;
  };
  for (const Case& c : {Case{"sim:delegate,clock=virtual", "no-such-folder/read.BIN", 26},
                        Case{"sim:delegate,clock=virtual,drop-to-host=1", "read.BIN", 10}}) {
    SCOPED_TRACE(c.unit);
    TempFolder folder;
    const auto out = folder.path() / c.out;
    const Outcome read =
        Orvload(folder.path(), "--port " + c.unit + " read --adapter " + out.string());
    EXPECT_EQ(read.status, c.status);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_EQ(RecordLines(RecordFile(folder)).back()["code"], c.status);
  }
}

TEST(ReadEndToEnd, LoadBacksTheUnitUpFirstAndNamesTheBackupInItsRecord) {
  TempFolder folder;
  const auto backups = folder.path() / "backups";
  const Outcome load = Orvload(folder.path(),
                               "--port sim:delegate,clock=virtual,serial=1234,version=2.00 load "
                               "--adapter --yes --backup " +
                                   backups.string() + " " + kDelegateSample);
  ASSERT_EQ(load.status, 0);
  std::vector<std::filesystem::path> made;
  for (const auto& entry : std::filesystem::directory_iterator(backups)) made.push_back(entry);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(made[0].filename().string().starts_with("00001234_"));
  // What the unit held before: its 2.00 firmware.
  const auto old = folder.path() / "old.BIN";
  ASSERT_EQ(std::system((std::string(ORV_ORVLOAD) +
                         " make-firmware --kind delegate --version 2.00 "
                         "--load-address 0xE180 " +
                         old.string())
                            .c_str()),
            0);
  EXPECT_EQ(FileBytes(made[0]), FileBytes(old));
  const auto record = RecordLines(RecordFile(folder));
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0]["backupFile"], made[0].string());
  EXPECT_EQ(Events(load, "outcome")[0]["backupFile"], made[0].string());

  // A direct load reaches no delegate unit to back up.
  EXPECT_EQ(Orvload(folder.path(),
                    "--port sim:central,clock=virtual load --target central "
                    "--yes --backup " +
                        backups.string() + " " + kDelegateSample)
                .status,
            2);
}

// orvload's own lines (the unit, the answers given for the operator, the
// progress, the serial number) come in the chosen language; the events for
// scripts keep their names.
TEST(Language, OrvloadsOwnLinesComeInTheChosenLanguage) {
  struct Case {
    const char* language;
    std::vector<std::string> lines;  // each stands on a line of its own
    std::vector<std::string> never;  // found on no line
  };
  for (const Case& c : {
           Case{"english",
                {"Unit: delegate  serial 00000000  version 2.00", "  -> Yes (--yes)",
                 "Serial number: 00001000"},
                {}},
           Case{"swedish",
                {"Delegatenhet: serienummer 00000000, version 2.00", "  -> Ja (--yes)",
                 "Serienummer: 00001000"},
                {"Unit:", "Yes", "progress", "programming", "read-back", "blocks", "pages", " left",
                 "Serial number"}},
       }) {
    SCOPED_TRACE(c.language);
    TempFolder folder;
    const auto errors = folder.path() / "errors.txt";
    const std::string lang = std::string("--lang ") + c.language + " ";
    const Outcome identify = Orvload(folder.path(),
                                     lang + "--port sim:delegate,clock=virtual,state=" +
                                         (folder.path() / "unit").string() + " identify",
                                     errors.string());
    ASSERT_EQ(identify.status, 0);
    std::string said = "\n" + FileText(errors);
    const Outcome load = Orvload(
        folder.path(),
        lang + "--port sim:delegate,clock=virtual,state=" + (folder.path() / "unit").string() +
            " load --adapter --yes --reset-parameters " + kDelegateSample,
        errors.string());
    ASSERT_EQ(load.status, 0);
    said += FileText(errors);
    for (const std::string& line : c.lines)
      EXPECT_NE(said.find("\n" + line + "\n"), std::string::npos) << line << "\n" << said;
    for (const std::string& word : c.never)
      EXPECT_EQ(said.find(word), std::string::npos) << word << "\n" << said;
    // One progress line for each phase at least.
    EXPECT_GE(std::count(said.begin(), said.end(), '%'), 2) << said;
    const auto prompts = Events(load, "prompt");
    ASSERT_FALSE(prompts.empty());
    EXPECT_EQ(prompts.front()["answer"], "Yes");
  }
}

}  // namespace
}  // namespace orv::testing
