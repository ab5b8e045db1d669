// orvload load FILE: the bootstrap load (target delegate) or the direct load
// through a central unit (target central), run by the same sequences as the
// window, with a production record line for every run. Given several ports
// it loads every unit at once: a production line. With --backup each unit
// is first read into a file of its own.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/line_board.h"
#include "cli/line_host.h"
#include "cli/line_words.h"
#include "cli/port_load.h"
#include "cli/session.h"
#include "cli/terminal_host.h"
#include "cli/unit_runs.h"
#include "core/firmware_file.h"
#include "core/utf8_path.h"
#include "sim/unit_options.h"

namespace orv::cli {
namespace {

struct LoadOptions {
  std::string file;
  std::string target = "delegate";
  UnitStartOptions start;  // --processor, --adapter, --no-adapter
  bool resetParameters = false;
  bool yes = false;
  bool noVerify = false;
  std::string backup;  // a folder: each unit is read into it before the load writes
};

// The unit a load speaks to, as the record names it.
std::string UnitType(LoadTarget target, FirmwareKind kind) {
  return target == LoadTarget::Central || kind == FirmwareKind::Central ? "central" : "delegate";
}

// The same load again on the given ports, with the adapter as decided, for
// the operator to paste.
std::string RetryCommand(const LoadOptions& o, const GlobalOptions& g, bool adapterPresent,
                         const std::vector<std::string>& ports) {
  std::vector<std::string> words = {"orvload"};
  if (!g.lang.empty()) words.insert(words.end(), {"--lang", g.lang});
  if (g.json) words.push_back("--json");
  if (!g.log.empty()) words.insert(words.end(), {"--log", g.log});
  words.insert(words.end(), {"load", o.file});
  if (o.target != "delegate") words.insert(words.end(), {"--target", o.target});
  if (!o.start.processor.empty()) words.insert(words.end(), {"--processor", o.start.processor});
  words.push_back(adapterPresent ? "--adapter" : "--no-adapter");
  if (o.resetParameters) words.push_back("--reset-parameters");
  if (o.noVerify) words.push_back("--no-verify");
  if (!o.backup.empty()) words.insert(words.end(), {"--backup", o.backup});
  if (o.yes) words.push_back("--yes");
  for (const std::string& port : ports) words.insert(words.end(), {"--port", port});
  std::string command;
  for (const std::string& word : words)
    command += (command.empty() ? "" : " ") + QuoteArgument(word);
  return command;
}

// How many ports ended each way, the command for those that did not end
// done, and the exit status: the worst of their codes.
int Summarize(const EventOutput& out, const std::vector<PortResult>& results,
              const std::string& retry) {
  const auto& w = kLineWords;
  std::map<std::pair<int, std::string>, std::vector<std::string>> endings;
  std::vector<int> codes;
  for (const PortResult& r : results) {
    endings[{r.code, r.text}].push_back(r.port);
    codes.push_back(r.code);
  }
  const int worst = WorstExitCode(codes);
  out.Say(std::to_string(results.size()) + " " + std::string(w.portsHeading));
  nlohmann::json outcomes = nlohmann::json::array();
  for (const auto& [ending, ports] : endings) {
    char counts[24];
    std::snprintf(counts, sizeof counts, "%4zu %3d ", ports.size(), ending.first);
    out.Say(counts + ending.second);
    outcomes.push_back({{"code", ending.first}, {"text", ending.second}, {"ports", ports}});
  }
  nlohmann::json summary{
      {"event", "summary"}, {"ports", results.size()}, {"outcomes", outcomes}, {"code", worst}};
  if (!retry.empty()) {
    out.Say(std::string(w.retryHeading));
    out.Say("  " + retry);
    summary["retry"] = retry;
  }
  out.Say(std::string(w.worstCode) + " " + std::to_string(worst));
  out.Event(summary);
  return worst;
}

// Two ports of one command must be two units.
bool PortsApart(const EventOutput& out, const std::vector<std::string>& ports) {
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (std::find(ports.begin(), ports.begin() + i, ports[i]) != ports.begin() + i) {
      out.Complain("orvload load: the port " + ports[i] + " is named twice");
      return false;
    }
  }
  if (const auto file = sim::FileOfTwoUnits(ports)) {
    out.Complain("orvload load: two simulated units share the file " + *file);
    return false;
  }
  return true;
}

int Load(const LoadOptions& o, Invocation& invocation) {
  const GlobalOptions& globals = invocation.options;
  const EventOutput out(globals.json);

  auto read = ReadFirmwareFile(o.file);
  if (!read) {
    const std::string rule(DescribeFault(read.fault()));
    out.Complain("orvload load: " + o.file + ": " + rule);
    return EndBeforeTheRun(out, kExitInvalidFile, rule);
  }
  const FirmwareImage image = std::move(read).image();
  if (!o.backup.empty() && o.target == "central") {
    out.Complain(
        "orvload load: --backup reads the unit attached for a bootstrap load; "
        "a direct load does not reach the delegate units");
    return EndBeforeTheRun(out, kExitUsage, "--backup with --target central");
  }

  const bool line = globals.ports.size() > 1;
  if (line && !PortsApart(out, globals.ports)) return kExitUsage;
  int exitCode = kExitError;
  auto shared = OpenSharedSession(out, globals, true, exitCode);
  if (!shared) return exitCode;
  Clock& clock = *shared->clock;
  const bool interactive = IsTerminal(StandardStream::Input);
  // Asks what concerns every port: the loader adapter.
  TerminalHost host(out,
                    {o.yes, o.resetParameters, interactive,
                     !line && !out.json() && IsTerminal(StandardStream::Error)},
                    clock, *shared->texts, &invocation.interrupts);
  const LoadChoices choices{o.target == "central" ? LoadTarget::Central : LoadTarget::Delegate,
                            AdapterPresent(o.start.Adapter(), *shared, host), !o.noVerify};
  if (host.refused()) return EndBeforeTheRun(out, kExitPromptRefused, "prompt refused");

  LoadPlan plan{*shared,
                image,
                PathToUtf8(PathFromUtf8(o.file).filename()),
                SettingsFor(o.start.processor, *shared),
                choices,
                globals,
                {}};
  if (!o.backup.empty()) plan.backupFolder = PathFromUtf8(o.backup);
  invocation.interrupts.Watch();
  if (!line) {
    const PortChoice port = shared->ChoosePort(globals.ports.empty() ? "" : globals.ports[0]);
    return LoadOnPort(plan, port, host, out).code;
  }

  const std::vector<std::string>& ports = globals.ports;
  const bool table = !out.json() && IsTerminal(StandardStream::Output) && EnableCursorControl();
  LineBoard board(ports, UnitType(choices.target, image.kind),
                  {table, out.json(), TerminalColumns()});
  QuestionDesk desk;
  std::vector<std::unique_ptr<PortLines>> lines;
  std::vector<std::unique_ptr<LineHost>> hosts;
  std::vector<PortRun> runs;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    lines.push_back(std::make_unique<PortLines>(out.json(), ports[i], board, i));
    hosts.push_back(std::make_unique<LineHost>(board, i, desk, *lines[i],
                                               HostOptions{o.yes, o.resetParameters, interactive},
                                               clock, *shared->texts, &invocation.interrupts));
    runs.push_back({shared->ChoosePort(ports[i]), hosts[i].get(), lines[i].get()});
  }
  const auto results = LoadAtOnce(
      plan, runs, [&](std::size_t i, const PortResult& r) { board.Ended(i, r.code, r.text); });
  board.Finish();
  std::vector<std::string> failed;
  for (const PortResult& r : results)
    if (r.code != kExitDone) failed.push_back(r.port);
  return Summarize(out, results,
                   failed.empty() ? "" : RetryCommand(o, globals, choices.adapterPresent, failed));
}

}  // namespace

void AddLoadCommand(CLI::App& root, Invocation& run) {
  auto o = std::make_shared<LoadOptions>();
  CLI::App* command = root.add_subcommand(
      "load",
      "Load a firmware file into the unit on the port, or into every unit at once on "
      "several ports");
  command->add_option("FILE", o->file, "the firmware file (*.BIN)")->required();
  command
      ->add_option("--target", o->target,
                   "delegate: bootstrap load of the attached unit (default); central: direct "
                   "load of delegate firmware through a central unit")
      ->check(CLI::IsMember({"delegate", "central"}));
  AddUnitStartOptions(*command, o->start);
  command->add_flag("--reset-parameters", o->resetParameters,
                    "erase the unit's parameters after the load");
  command->add_flag("--yes,-y", o->yes, "answer every question Yes or OK");
  command->add_flag("--no-verify", o->noVerify,
                    "bootstrap load: do not read the programmed bytes back before the restart");
  command
      ->add_option("--backup", o->backup,
                   "bootstrap load: first read each unit into a file in folder DIR (named by "
                   "its serial number, or the port, and the time); nothing is written to a "
                   "unit unless its file is whole")
      ->type_name("DIR");
  command->footer(ExitStatusHelp());
  command->callback([o, &run] { run.exitStatus = Load(*o, run); });
}

}  // namespace orv::cli
