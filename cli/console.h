#pragma once
// What orvload asks of the console and the clock that differs between
// platforms: whether a standard stream is a terminal, and local time.
#include <string>
#include <vector>

namespace orv::cli {

enum class StandardStream { Input, Output, Error };

// True when the stream is an interactive terminal (a console on Windows).
bool IsTerminal(StandardStream stream);

// The program's arguments as UTF-8, the program's own name first. On
// Windows they come from the wide command line: argv holds them in the ANSI
// code page, which has no room for a folder named "Łódź".
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace orv::cli
