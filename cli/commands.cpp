#include "cli/commands.h"

namespace orv::cli {

void AddCommands(CLI::App& root, int& exitStatus) {
  AddConfigureCommands(root, exitStatus);
  AddInfoCommand(root, exitStatus);
  AddLoadCommand(root, exitStatus);
  AddMakeFirmwareCommand(root, exitStatus);
  AddPortsCommand(root, exitStatus);
  AddTextsCommand(root, exitStatus);
}

}  // namespace orv::cli
