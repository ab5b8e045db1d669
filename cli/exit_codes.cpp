#include "cli/exit_codes.h"

#include <cstdio>

namespace orv::cli {

std::string ExitStatusHelp() {
  std::string help = "Exit status:\n";
  for (const ExitStatusMeaning& row : kExitStatusMeanings) {
    char code[8];
    std::snprintf(code, sizeof code, "%4d  ", row.code);
    help += code;
    help += row.meaning;
    help += '\n';
  }
  return help;
}

}  // namespace orv::cli
