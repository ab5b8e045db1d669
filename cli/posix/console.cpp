#include "cli/console.h"

#include <sys/ioctl.h>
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

std::size_t TerminalColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool EnableCursorControl() {
  return true;
}

// Single quotes keep everything but a single quote, which ends them, is
// escaped and opens them again.
std::string QuoteArgument(std::string_view argument) {
  const bool plain =
      !argument.empty() && argument.find_first_not_of(
                               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP"
                               "QRSTUVWXYZ0123456789_-+=.,/:@%") == std::string_view::npos;
  if (plain) return std::string(argument);
  std::string quoted = "'";
  for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace orv::cli
