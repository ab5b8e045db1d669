#include "cli/exit_codes.h"

#include <algorithm>
#include <cstdio>

namespace orv::cli {

int WorstExitCode(std::span<const int> codes) {
  const auto rank = [](int code) {
    const auto* at = std::find(kWorstFirst.begin(), kWorstFirst.end(), code);
    return at == kWorstFirst.end() ? -1 : static_cast<int>(at - kWorstFirst.begin());
  };
  int worst = kExitDone;
  for (int code : codes)
    if (rank(code) < rank(worst)) worst = code;
  return worst;
}

std::string ExitStatusHelp() {
  std::string help = "Exit status:\n";
  for (const ExitStatusMeaning& row : kExitStatusMeanings) {
    char code[8];
    std::snprintf(code, sizeof code, "%4d  ", row.code);
    help += code;
    help += row.meaning;
    help += '\n';
  }
  help += "A load on several ports ends with the worst of their codes, from the worst:\n     ";
  for (int code : kWorstFirst) help += " " + std::to_string(code);
  help += '\n';
  return help;
}

}  // namespace orv::cli
