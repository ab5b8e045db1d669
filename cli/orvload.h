#pragma once
// orvload from its arguments to its exit status: the global options, the
// subcommands and the parse.
#include "cli/global_options.h"

namespace orv::cli {

// Runs one orvload command; gives the process's exit status. Ctrl-C reaches
// a load through interrupts.
int RunOrvload(int argc, char** argv, InterruptSource& interrupts);

}  // namespace orv::cli
