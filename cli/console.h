#pragma once
// What orvload asks of the console and the clock that differs between
// platforms: whether a standard stream is a terminal, and local time.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orv::cli {

enum class StandardStream { Input, Output, Error };

// True when the stream is an interactive terminal (a console on Windows).
bool IsTerminal(StandardStream stream);

// The program's arguments as UTF-8, the program's own name first. On
// Windows they come from the wide command line: argv holds them in the ANSI
// code page, which has no room for a folder named "Łódź".
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// The width of the terminal on standard output, in characters (80 when it
// cannot be told).
std::size_t TerminalColumns();

// Makes the terminal on standard output follow the cursor movements of a
// table that redraws in place (a console on Windows must be told); false
// when it cannot.
bool EnableCursorControl();

// One argument as this platform's shell takes it back whole, for a command
// line to paste.
std::string QuoteArgument(std::string_view argument);

}  // namespace orv::cli
