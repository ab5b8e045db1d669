#include "cli/commands.h"

namespace orv::cli {

void AddCommands(CLI::App& root, Invocation& run) {
  AddConfigureCommands(root, run);
  AddInfoCommand(root, run);
  AddLoadCommand(root, run);
  AddMakeFirmwareCommand(root, run);
  AddPortsCommand(root, run);
  AddReadCommands(root, run);
  AddTextsCommand(root, run);
}

}  // namespace orv::cli
