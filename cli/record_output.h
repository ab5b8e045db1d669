#pragma once
// orvload's lines in the production record: the default record file beside
// the settings, and the file --log names.
#include <string>

#include "cli/event_output.h"
#include "cli/global_options.h"
#include "core/language_library.h"

namespace orv::cli {

// Appends one line (ending in its newline) to both; false when either could
// not take it (the reason is printed, the record named in the chosen language).
bool WriteRecordLine(const EventOutput& out, const GlobalOptions& globals,
                     const LanguageLibrary& texts, const std::string& line);

}  // namespace orv::cli
