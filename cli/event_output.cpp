#include "cli/event_output.h"

#include <cstdio>
#include <string>

namespace orv::cli {

void EventOutput::Event(const nlohmann::json& event) const {
  if (!json_) return;
  // Replace: a unit's text in a library that is not valid UTF-8 must not end the run.
  const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

void EventOutput::Say(std::string_view text) const {
  std::FILE* to = json_ ? stderr : stdout;
  std::fprintf(to, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(to);
}

void EventOutput::Complain(std::string_view text) const {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace orv::cli
