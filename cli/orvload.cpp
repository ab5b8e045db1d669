#include "cli/orvload.h"

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/exit_codes.h"

namespace orv::cli {

int RunOrvload(int argc, char** argv, InterruptSource& interrupts) {
  CLI::App app{"orvload: load firmware into conference units and configure them"};
  // A path may begin with '/' (CLI11 reads that as an option on Windows).
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  // The global options may also stand after the subcommand's name.
  app.fallthrough();
  app.footer(ExitStatusHelp());
  Invocation run{{}, interrupts};
  GlobalOptions& globals = run.options;
  app.add_option("--port", globals.port,
                 "COMn, a device path or a simulated unit (sim:delegate, sim:central); "
                 "default: the ComPortUpd setting");
  app.add_option("--lang", globals.lang, "english or swedish; default: the settings' choice")
      ->check(CLI::IsMember({"english", "swedish"}));
  app.add_flag("--json", globals.json, "one JSON object per event on standard output");
  app.add_option("--log", globals.log, "also append each load's record line to FILE");
  AddCommands(app, run);
  const std::vector<std::string> arguments = Utf8Arguments(argc, argv);
  std::vector<const char*> utf8Argv;
  for (const std::string& argument : arguments) utf8Argv.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(utf8Argv.size()), utf8Argv.data());
  } catch (const CLI::ParseError& e) {
    const int printed = app.exit(e);
    return printed == 0 ? 0 : kExitUsage;
  }
  return run.exitStatus;
}

}  // namespace orv::cli
