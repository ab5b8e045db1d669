#include "line_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/port_load.h"
#include "core/posix/reg_file_store.h"
#include "core/setting_names.h"
#include "sequences/serial_numbers.h"
#include "sim/port_sim.h"
#include "sim/realtime_unit.h"
#include "tests/support/temp_folder.h"

namespace orv::explore {
namespace {

using nlohmann::json;

namespace fs = std::filesystem;

// A second orvload on the same settings still running after this much wall
// time waits for something outside its simulated time.
constexpr unsigned kOtherProcessWallLimit = 240;

// The longest a port's load may take in simulated time before it counts as
// hung: every wait of the slowest load with room to spare.
Clock::Instant Allowance(const LineScenario& s) {
  const double bytes = 0x10000 - s.loadAddress;
  const double seconds = 180 + bytes / 960.0 * 3 + bytes / 16 * 0.2 + bytes * 0.006;
  return std::chrono::duration_cast<Clock::Instant>(std::chrono::duration<double>(seconds));
}

// Ctrl-C at a moment of simulated time, one press for every port.
class CtrlCAt final : public cli::InterruptSource {
 public:
  CtrlCAt(Clock& clock, std::optional<double> at) : clock_(clock), at_(at) {}
  void Watch() override {}
  bool Requested() const override {
    return at_ && std::chrono::duration<double>(clock_.Now()).count() >= *at_;
  }

 private:
  Clock& clock_;
  std::optional<double> at_;
};

// The operator of one port: Yes or OK, but No or Cancel at the port's own
// refused questions; one question on screen at a time, as orvload asks them.
class ScriptedPortHost final : public cli::PortHost {
 public:
  ScriptedPortHost(Clock& clock, const cli::InterruptSource& interrupts, const LinePort& port,
                   bool resetParameters, std::mutex& desk)
      : PortHost(clock, &interrupts), port_(port), reset_(resetParameters), desk_(desk) {}

  Answer Ask(std::string_view, unsigned flags) override {
    std::unique_lock turn(desk_, std::try_to_lock);
    if (!turn.owns_lock()) clock().Outside([&] { turn.lock(); });
    const int ordinal = prompts_++;
    const unsigned buttons = flags & 0xF;
    const bool refuse = std::find(port_.refusedPrompts.begin(), port_.refusedPrompts.end(),
                                  ordinal) != port_.refusedPrompts.end();
    if (buttons == message_flags::kYesNo) return refuse ? Answer::No : Answer::Yes;
    if (buttons == message_flags::kYesNoCancel) return refuse ? Answer::Cancel : Answer::Yes;
    if (buttons == message_flags::kOkCancel) return refuse ? Answer::Cancel : Answer::Ok;
    return Answer::Ok;
  }
  void ShowStatusLine(std::string_view) override {}
  void ShowStatusWindow(std::string_view) override {}
  void HideStatusWindow() override {}
  void ProcessEvents() override { StopOnInterrupt(); }
  void SetRunControls(bool, std::string_view) override {}
  bool ResetParametersChecked() override { return reset_; }
  void OnPhase(LoadPhase phase) override {
    if (phase == LoadPhase::Done) ended_ = clock().Now();
  }
  bool refused() const override { return false; }

  Clock::Instant ended() const { return ended_; }

 private:
  const LinePort& port_;
  const bool reset_;
  std::mutex& desk_;
  int prompts_ = 0;
  Clock::Instant ended_{-1};
};

// What orvload prints: nothing here.
class Quiet final : public cli::EventOutput {
 public:
  Quiet() : EventOutput(false) {}
  void Event(const nlohmann::json&) const override {}
  void Say(std::string_view) const override {}
  void Complain(std::string_view) const override {}
};

// How one port ended, as the checks need it.
struct PortEnd {
  std::string port;
  int code = -1;
  std::string text;
  std::int64_t endedNs = -1;  // when its run ended, in simulated time; -1: it did not start
  bool opened = false;
  std::uint32_t serialBefore = 0, serialAfter = 0;  // the unit's own
  bool holdsImage = false;
};

json ToJson(const PortEnd& e) {
  return {{"port", e.port},
          {"code", e.code},
          {"text", e.text},
          {"ended", e.endedNs},
          {"opened", e.opened},
          {"serialBefore", e.serialBefore},
          {"serialAfter", e.serialAfter},
          {"holdsImage", e.holdsImage}};
}

PortEnd FromJson(const json& j) {
  PortEnd e;
  e.port = j.value("port", "");
  e.code = j.value("code", -1);
  e.text = j.value("text", "");
  e.endedNs = j.value("ended", std::int64_t{-1});
  e.opened = j.value("opened", false);
  e.serialBefore = j.value("serialBefore", 0u);
  e.serialAfter = j.value("serialAfter", 0u);
  e.holdsImage = j.value("holdsImage", false);
  return e;
}

fs::path SettingsFile(const fs::path& folder) {
  return folder / "Orvena" / "OrvLoader.reg";
}

fs::path FirmwareFile(const fs::path& folder) {
  return folder / "line.BIN";
}

// The folder as a technician's: settings with the scenario's processor and
// counter, and the firmware file.
bool PrepareFolder(const LineScenario& s, const fs::path& folder) {
  auto store = OpenSettingsFile(SettingsFile(folder));
  if (!store) return false;
  auto& settings = *store.value();
  if (!settings.WriteInteger(kSettingNames.targetProcessorType, s.processor)) return false;
  if (s.counter &&
      !settings.WriteInteger(s.fileKind == sim::UnitKind::kCentral ? kSettingNames.centralSerial
                                                                   : kSettingNames.delegateSerial,
                             *s.counter))
    return false;
  return sim::WriteFirmwareFile(FirmwareFile(folder).string(), s.fileKind, s.fileVersion,
                                s.loadAddress)
      .ok();
}

// One orvload's load of its ports on the settings in folder, in this process.
std::vector<PortEnd> RunGroup(const LineScenario& s, const std::vector<LinePort>& ports,
                              const fs::path& folder,
                              const std::function<void(std::string_view)>& onHang) {
  // The record goes beside the settings, as orvload's does.
  ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  std::vector<PortEnd> ends(ports.size());
  for (std::size_t i = 0; i < ports.size(); ++i) ends[i].port = ports[i].unit;
  auto read = ReadFirmwareFile(FirmwareFile(folder));
  auto store = OpenSettingsFile(SettingsFile(folder));
  auto texts = LoadLanguageLibrary(LanguageLibraryFileName("english"));
  if (!read || !store || !texts) return ends;
  const FirmwareImage image = std::move(read).image();

  cli::SharedSession shared;
  shared.virtualClock = std::make_unique<VirtualClock>();
  shared.clock = shared.virtualClock.get();
  shared.settings = std::move(store).value();
  auto program = LoadSettings(*shared.settings);
  if (!program) return ends;
  shared.program = *program;
  shared.texts = std::move(texts).value();

  // The units stay here once their ports open them, to be looked at after.
  std::mutex unitsMutex;
  std::map<std::string, std::shared_ptr<sim::RealTimeUnit>> units;
  std::map<std::string, std::uint32_t> serialsBefore;
  const auto open = [&](std::string_view name, Clock& clock) -> serial::PortOpenResult {
    auto unit = sim::RealTimeUnit::Open(name, clock);
    if (!unit) return {nullptr, {serial::PortErrc::kInvalidName, 0, unit.error().message}};
    std::lock_guard lock(unitsMutex);
    units[std::string(name)] = *unit;
    (*unit)->Control([&](sim::SimUnit& u, sim::SimTime) {
      serialsBefore[std::string(name)] = u.settings().serial_number;
    });
    return {sim::MakeSimPort(*unit), {}};
  };

  const cli::GlobalOptions globals;
  const cli::LoadPlan plan{
      shared,
      image,
      FirmwareFile(folder).filename().string(),
      shared.program,
      {s.direct ? LoadTarget::Central : LoadTarget::Delegate, s.adapter, s.verify},
      globals,
      open};
  const CtrlCAt ctrlC(*shared.clock, s.ctrlC);
  std::mutex desk;
  const Quiet quiet;
  std::vector<std::unique_ptr<ScriptedPortHost>> hosts;
  std::vector<cli::PortRun> runs;
  for (const LinePort& port : ports) {
    hosts.push_back(
        std::make_unique<ScriptedPortHost>(*shared.clock, ctrlC, port, s.resetParameters, desk));
    runs.push_back(
        {{port.unit, 1,
          [name = port.unit](std::string_view) { return std::optional<std::string>(name); }},
         hosts.back().get(),
         &quiet});
  }
  shared.virtualClock->SetWatchdog(Allowance(s), onHang);
  const auto results = cli::LoadAtOnce(plan, runs);
  shared.virtualClock->SetWatchdog(Clock::kNever, {});

  const std::vector<std::uint8_t> file(image.Content().begin(), image.Content().end());
  for (std::size_t i = 0; i < ports.size(); ++i) {
    PortEnd& e = ends[i];
    e.code = results[i].code;
    e.text = results[i].text;
    if (results[i].ran) e.endedNs = hosts[i]->ended().count();
    const auto unit = units.find(ports[i].unit);
    if (unit == units.end()) continue;
    e.opened = true;
    e.serialBefore = serialsBefore[ports[i].unit];
    unit->second->Control([&](sim::SimUnit& u, sim::SimTime) {
      e.serialAfter = u.settings().serial_number;
      if (s.direct) {
        e.holdsImage = u.settings().delegate_image == file;
        return;
      }
      const auto& cells = u.eeprom().contents();
      if (image.LoadAddress() < u.eeprom_base()) return;
      e.holdsImage =
          std::equal(file.begin(), file.end(),
                     cells.begin() + (image.LoadAddress() - u.eeprom_base()), cells.end());
    });
  }
  return ends;
}

// The second orvload: a process of its own on the same settings, with its
// own clock, started before this one's ports and told of as it ends.
class OtherProcess {
 public:
  OtherProcess(const LineScenario& s, const fs::path& folder) {
    if (s.otherProcess.empty()) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::cout << std::flush;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      ::alarm(kOtherProcessWallLimit);
      const int out = fds[1];
      auto write = [out](const std::string& line) {
        const std::string whole = line + "\n";
        for (std::size_t done = 0; done < whole.size();) {
          const ssize_t n = ::write(out, whole.data() + done, whole.size() - done);
          if (n <= 0) break;
          done += static_cast<std::size_t>(n);
        }
      };
      const auto ends = RunGroup(s, s.otherProcess, folder, [write](std::string_view why) {
        write(json{{"hung", std::string(why)}}.dump());
        ::_exit(0);
      });
      for (const PortEnd& e : ends) write(ToJson(e).dump());
      ::_exit(0);
    }
    ::close(fds[1]);
    fd_ = fds[0];
  }

  // Its ports' ends, or why it has none.
  std::vector<PortEnd> Wait(std::vector<std::string>& broken) {
    std::vector<PortEnd> ends;
    if (pid_ <= 0) return ends;
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const json j = json::parse(line, nullptr, false);
      if (j.contains("hung"))
        broken.push_back("(i) the second orvload hung: " + j["hung"].get<std::string>());
      else if (!j.is_discarded())
        ends.push_back(FromJson(j));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      broken.push_back("(i) the second orvload died or hung past its wall-time limit");
    return ends;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

// Ports that end as they would alone, by what decides their run: the
// scenario's choices, the port's unit and answers, the Ctrl-C.
struct AloneEnd {
  int code;
  std::string text;
  std::int64_t endedNs;
};

std::string AloneKey(const LineScenario& s, const LinePort& p) {
  std::string unit = p.unit.substr(0, p.unit.find(",id="));
  std::string key = std::to_string(s.direct) + std::to_string(int(s.fileKind)) +
                    std::to_string(s.loadAddress) + "/" + std::to_string(s.fileVersion) + "/" +
                    std::to_string(s.processor) + std::to_string(s.adapter) +
                    std::to_string(s.verify) + std::to_string(s.resetParameters) + "/" +
                    (s.ctrlC ? std::to_string(*s.ctrlC) : "-") + "/" + unit;
  for (int n : p.refusedPrompts) key += "/" + std::to_string(n);
  return key;
}

// A counter with room for every port of the scenario: who of them takes a
// number first cannot change anyone's outcome.
bool CounterHasRoom(const LineScenario& s) {
  return !s.counter || (*s.counter >= 0 && *s.counter < 0xFFFFFF - 64);
}

std::optional<AloneEnd> EndAlone(const LineScenario& s, const LinePort& port,
                                 const LineRunOptions& options) {
  static std::map<std::string, AloneEnd> known;
  const std::string key = AloneKey(s, port);
  if (const auto it = known.find(key); it != known.end()) return it->second;
  testing::TempFolder folder;
  if (!PrepareFolder(s, folder.path())) return std::nullopt;
  const auto ends = RunGroup(s, {port}, folder.path(), options.onHang);
  if (ends.size() != 1 || ends[0].code < 0) return std::nullopt;
  return known[key] = {ends[0].code, ends[0].text, ends[0].endedNs};
}

class Checks {
 public:
  Checks(const LineScenario& s, const fs::path& folder, LineRunReport& report,
         const LineRunOptions& options)
      : s_(s), folder_(folder), report_(report), options_(options) {}

  void All(const std::vector<PortEnd>& ends, const std::vector<LinePort>& ports) {
    std::optional<std::int32_t> counterAfter;
    {
      auto store = OpenSettingsFile(SettingsFile(folder_));
      if (!store) {
        Broke("(h) the settings file does not open again: " + store.error().message);
        return;
      }
      for (std::string_view name : {kSettingNames.delegateSerial, kSettingNames.centralSerial,
                                    kSettingNames.targetProcessorType}) {
        if (store.value()->ValueExists(name) && !store.value()->ReadInteger(name).ok())
          Broke("(h) the setting " + std::string(name) + " no longer reads as a number");
      }
      const auto counter = store.value()->ReadInteger(CounterName());
      if (counter) counterAfter = *counter;
    }
    const auto record = RecordLines();

    // (a), (b), (e) over the numbers given here.
    std::map<std::uint32_t, std::vector<std::string>> given;
    for (const PortEnd& e : ends)
      if (e.opened && e.serialAfter != e.serialBefore) given[e.serialAfter].push_back(e.port);
    std::set<std::uint32_t> unused;
    for (const json& line : record)
      if (line.contains("unusedSerial")) unused.insert(line["unusedSerial"].get<std::uint32_t>());
    const std::int64_t before = s_.counter.value_or(kSerialCounterStartForLoadRun);
    for (const auto& [number, units] : given) {
      if (units.size() > 1) Broke("(a) " + std::to_string(number) + " was given to " + Join(units));
      if (!GivableSerialNumber(number)) Broke("(a) a unit was given " + std::to_string(number));
      if (number <= before && before >= 0)
        Broke("(a) " + std::to_string(number) + " was given although the counter stood at " +
              std::to_string(before));
      if (!counterAfter || static_cast<std::uint32_t>(*counterAfter) < number)
        Broke("(b) " + std::to_string(number) + " was given but the counter ends at " +
              (counterAfter ? std::to_string(*counterAfter) : "none"));
    }
    if (counterAfter && *counterAfter > before && before >= 0) {
      for (std::int64_t n = before + 1; n <= *counterAfter; ++n) {
        if (!GivableSerialNumber(static_cast<std::uint32_t>(n))) continue;
        const auto number = static_cast<std::uint32_t>(n);
        if (!given.count(number) && !unused.count(number))
          Broke("(e) " + std::to_string(number) + " was taken but is in no unit and not recorded");
      }
    }

    // (c), (d): the ports without faults, when nothing shared can decide their outcome.
    if (CounterHasRoom(s_)) {
      for (std::size_t i = 0; i < ports.size(); ++i) {
        if (ports[i].faulty || ends[i].code < 0) continue;
        const auto alone = EndAlone(s_, ports[i], options_);
        if (!alone) continue;
        if (alone->code != ends[i].code || alone->text != ends[i].text)
          Broke("(d) " + ports[i].unit + " ended " + std::to_string(ends[i].code) + " \"" +
                ends[i].text + "\" but alone " + std::to_string(alone->code) + " \"" + alone->text +
                "\"");
        else if (alone->endedNs != ends[i].endedNs)
          Broke("(c) " + ports[i].unit + " ended at " + Seconds(ends[i].endedNs) +
                " s but alone at " + Seconds(alone->endedNs) + " s");
      }
    }

    // (f) and (g), port by port.
    std::map<std::string, std::vector<const json*>> lines;
    for (const json& line : record)
      if (line.contains("code")) lines[line.value("port", "")].push_back(&line);
    for (std::size_t i = 0; i < ends.size(); ++i) {
      const PortEnd& e = ends[i];
      if (e.code == 0 && !e.holdsImage) {
        const std::string what = "(f) " + e.port + " ended done but does not hold the file";
        const bool unchecked = e.port.find("ber-to-unit") != std::string::npos ||
                               e.port.find("weak-cell") != std::string::npos;
        if (!s_.verify && !s_.direct && unchecked)
          Allowed(what, "read-back off: the write blocks carry no check");
        else
          Broke(what);
      }
      const auto& its = lines[e.port];
      if (e.opened && its.size() != 1)
        Broke("(g) " + e.port + " has " + std::to_string(its.size()) + " record lines");
      else if (e.opened && (*its[0])["code"] != e.code)
        Broke("(g) " + e.port + " ended " + std::to_string(e.code) + " but its record says " +
              (*its[0])["code"].dump());
    }
  }

  void Broke(const std::string& what) {
    report_.broken.push_back(what);
    if (options_.verbose) *options_.verbose << "BROKEN " << what << "\n";
  }
  void Allowed(const std::string& what, const std::string& why) {
    report_.allowed.push_back(what + " [" + why + "]");
    if (options_.verbose) *options_.verbose << "ALLOWED " << report_.allowed.back() << "\n";
  }

 private:
  std::string_view CounterName() const {
    return s_.fileKind == sim::UnitKind::kCentral ? kSettingNames.centralSerial
                                                  : kSettingNames.delegateSerial;
  }
  std::vector<json> RecordLines() const {
    std::vector<json> lines;
    std::ifstream in(folder_ / "Orvena" / "loads.jsonl");
    for (std::string line; std::getline(in, line);) {
      json j = json::parse(line, nullptr, false);
      if (j.is_discarded())
        report_.broken.push_back("(g) a record line is no JSON: " + line);
      else
        lines.push_back(std::move(j));
    }
    return lines;
  }
  static std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : " and ") + item;
    return text;
  }
  static std::string Seconds(std::int64_t ns) { return std::to_string(ns / 1e9); }

  const LineScenario& s_;
  const fs::path& folder_;
  LineRunReport& report_;
  const LineRunOptions& options_;
};

}  // namespace

LineRunReport RunLineScenario(const LineScenario& s, const LineRunOptions& options) {
  LineRunReport report;
  testing::TempFolder folder;
  if (!PrepareFolder(s, folder.path())) {
    report.broken.push_back("(setup) the settings or the firmware file could not be written");
    return report;
  }
  OtherProcess other(s, folder.path());
  std::vector<PortEnd> ends = RunGroup(s, s.ports, folder.path(), options.onHang);
  std::vector<LinePort> ports = s.ports;
  std::int64_t longest = 0;
  for (const PortEnd& e : ends) longest = std::max(longest, e.endedNs);
  report.simulatedSeconds = longest / 1e9;
  const std::vector<PortEnd> others = other.Wait(report.broken);
  ends.insert(ends.end(), others.begin(), others.end());
  ports.insert(ports.end(), s.otherProcess.begin(), s.otherProcess.begin() + others.size());
  if (options.verbose) {
    for (const PortEnd& e : ends)
      *options.verbose << e.port << ": " << e.code << " \"" << e.text << "\" at " << e.endedNs / 1e9
                       << " s, serial " << e.serialBefore << " -> " << e.serialAfter
                       << (e.holdsImage ? ", holds the file" : "") << "\n";
  }
  Checks(s, folder.path(), report, options).All(ends, ports);
  return report;
}

}  // namespace orv::explore
