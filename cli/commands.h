#pragma once
// The subcommands of orvload. Each file cmd_*.cpp adds its own to the root;
// AddCommands adds them all, in the order `orvload --help` lists them.
#include <CLI/CLI.hpp>

#include "cli/global_options.h"

namespace orv::cli {

// Each adds its subcommands to root; their callbacks read the run's global
// options and leave its exit status in run, which must outlive the parse.
void AddConfigureCommands(CLI::App& root, Invocation& run);
void AddInfoCommand(CLI::App& root, Invocation& run);
void AddLoadCommand(CLI::App& root, Invocation& run);
void AddMakeFirmwareCommand(CLI::App& root, Invocation& run);
void AddPortsCommand(CLI::App& root, Invocation& run);
void AddReadCommands(CLI::App& root, Invocation& run);  // read and compare
void AddTextsCommand(CLI::App& root, Invocation& run);

void AddCommands(CLI::App& root, Invocation& run);

}  // namespace orv::cli
