#pragma once
// The subcommands of orvload. Each file cmd_*.cpp adds its own to the root;
// AddCommands adds them all, in the order `orvload --help` lists them.
#include <CLI/CLI.hpp>

namespace orv::cli {

// Each adds its subcommands to root; their callbacks store the process's
// exit status in exitStatus, which must outlive the parse.
void AddConfigureCommands(CLI::App& root, int& exitStatus);
void AddInfoCommand(CLI::App& root, int& exitStatus);
void AddLoadCommand(CLI::App& root, int& exitStatus);
void AddMakeFirmwareCommand(CLI::App& root, int& exitStatus);
void AddPortsCommand(CLI::App& root, int& exitStatus);
void AddTextsCommand(CLI::App& root, int& exitStatus);

void AddCommands(CLI::App& root, int& exitStatus);

}  // namespace orv::cli
