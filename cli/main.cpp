// orvload: the command line of the firmware loader.
#include "cli/command_registry.h"

namespace orv::cli {

std::vector<CommandAdder>& Commands() {
  static std::vector<CommandAdder> commands;
  return commands;
}

}  // namespace orv::cli

int main(int argc, char** argv) {
  CLI::App app{"orvload: load firmware into conference units and configure them"};
  app.require_subcommand(1);
  int exitStatus = 0;
  for (auto& add : orv::cli::Commands()) add(app, exitStatus);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return exitStatus;
}
