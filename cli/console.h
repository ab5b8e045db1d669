#pragma once
// What orvload asks of the console and the clock that differs between
// platforms: whether a standard stream is a terminal, and local time.
#include <ctime>

namespace orv::cli {

enum class StandardStream { Input, Output, Error };

// True when the stream is an interactive terminal (a console on Windows).
bool IsTerminal(StandardStream stream);

// The broken-down local time of a moment, safe to call from any thread.
std::tm LocalTime(std::time_t moment);

}  // namespace orv::cli
