#include "cli/console.h"

#include <unistd.h>

namespace orv::cli {

bool IsTerminal(StandardStream stream) {
  const int fd = stream == StandardStream::Input    ? STDIN_FILENO
                 : stream == StandardStream::Output ? STDOUT_FILENO
                                                    : STDERR_FILENO;
  return ::isatty(fd) == 1;
}

// The arguments are bytes as given; the user's locale is UTF-8.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return {argv, argv + argc};
}

}  // namespace orv::cli
