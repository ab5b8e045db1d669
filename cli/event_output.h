#pragma once
// Where orvload's events go: with --json one JSON object per line on
// standard output (and the human text on standard error), otherwise the
// human text on standard output.
#include <string_view>

#include <nlohmann/json.hpp>

namespace orv::cli {

class EventOutput {
 public:
  explicit EventOutput(bool json) : json_(json) {}
  virtual ~EventOutput() = default;

  bool json() const { return json_; }
  // One event line; nothing without --json.
  virtual void Event(const nlohmann::json& event) const;
  // A line for the person at the terminal.
  virtual void Say(std::string_view text) const;
  // An error line: always on standard error.
  virtual void Complain(std::string_view text) const;

 private:
  bool json_;
};

}  // namespace orv::cli
