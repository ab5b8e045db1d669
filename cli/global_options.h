#pragma once
// The options every subcommand of orvload shares.
#include <string>

namespace orv::cli {

struct GlobalOptions {
  std::string port;  // COMn, a device path, a sim: or rfc2217:// name; empty: ComPortUpd
  std::string lang;  // english or swedish; empty: the settings' choice
  bool json = false;
  std::string log;  // a second production record file
};

// Filled in by the root command's parser before any subcommand runs.
GlobalOptions& Globals();

}  // namespace orv::cli
