#pragma once
// orvload from its arguments to its exit status: the global options, the
// subcommands and the parse.

namespace orv::cli {

// Runs one orvload command; gives the process's exit status.
int RunOrvload(int argc, char** argv);

}  // namespace orv::cli
