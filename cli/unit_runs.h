#pragma once
// What the commands that take a unit through the boot-loader (load, read,
// compare) share: the loader-adapter decision, the settings with
// --processor, an ending before the run, and the refusal of a port whose
// lines the adapter cannot drive.
#include <optional>
#include <string>

#include "cli/event_output.h"
#include "cli/session.h"
#include "cli/terminal_host.h"
#include "sequences/load_setup.h"

namespace CLI {
class App;
}

namespace orv::cli {

// --processor, --adapter and --no-adapter, as load, read and compare take them.
struct UnitStartOptions {
  std::string processor;  // empty: the TargetProcessorType setting
  bool adapter = false;
  bool noAdapter = false;
  // --adapter or --no-adapter as given; none when neither was.
  std::optional<bool> Adapter() const;
};
void AddUnitStartOptions(CLI::App& command, UnitStartOptions& options);

// Whether a loader adapter drives the unit: --adapter or --no-adapter
// (given), else the setting, else the window's start-up question, which
// orvload also asks on a setting it does not know. One answer for every
// port of the command.
bool AdapterPresent(std::optional<bool> given, const SharedSession& session, TerminalHost& host);

// The settings the window would load with, the processor as --processor
// names it (empty: the setting's).
ProgramSettings SettingsFor(const std::string& processor, const SharedSession& session);

// An outcome line for a run that ends before it starts; the code.
int EndBeforeTheRun(const EventOutput& out, int code, const std::string& text);

// Before any step of the run on the port: without the lines the adapter
// cannot start the unit. Prints why; the status line the run ends with.
std::string Refuse(const EventOutput& out, const SharedSession& session,
                   const std::string& portName, LoadRefusal refusal);

}  // namespace orv::cli
