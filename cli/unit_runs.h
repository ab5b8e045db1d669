#pragma once
// What the commands that take a unit through the boot-loader (load, read,
// compare) share: the loader-adapter decision, the settings with
// --processor, an ending before the run, and the production record's lines.
#include <optional>
#include <string>

#include "cli/event_output.h"
#include "cli/global_options.h"
#include "cli/session.h"
#include "cli/terminal_host.h"
#include "sequences/load_setup.h"

namespace orv::cli {

// Whether a loader adapter drives the unit: --adapter or --no-adapter
// (given), else the setting, else the window's start-up question, which
// orvload also asks on a setting it does not know.
bool AdapterPresent(std::optional<bool> given, const Session& session, TerminalHost& host);

// The settings the window would load with, the processor as --processor
// names it (empty: the setting's).
ProgramSettings SettingsFor(const std::string& processor, const Session& session);

// An outcome line for a run that ends before it starts; the code.
int EndBeforeTheRun(const EventOutput& out, int code, const std::string& text);

// Before any step of the run: without the lines the adapter cannot start
// the unit.
int Refuse(const EventOutput& out, const Session& session, LoadRefusal refusal);

// Appends the line to the production record and to --log's file; false when
// either could not take it (the reason is printed).
bool WriteRecords(const EventOutput& out, const GlobalOptions& globals, const std::string& line);

}  // namespace orv::cli
