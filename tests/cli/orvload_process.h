#pragma once
// orvload run as a script runs it: a process of its own with the settings in
// a folder of the test's, its JSON events read from standard output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_folder.h"

namespace orv::testing {

using nlohmann::json;

const std::string kDelegateSample = std::string(ORV_SAMPLES_DIR) + "/delegate-2.10.BIN";

struct Outcome {
  int status = -1;
  std::vector<json> events;  // the lines of standard output
};

// Runs orvload with the settings in folder and standard input not a terminal
// (unless input names one); its standard error goes to the file errors.
inline Outcome Orvload(const std::filesystem::path& folder, const std::string& arguments,
                       const std::string& errors = "/dev/null",
                       const std::string& input = "/dev/null") {
  const std::string command = "XDG_CONFIG_HOME='" + folder.string() + "' " + ORV_ORVLOAD +
                              " --json " + arguments + " <'" + input + "' 2>'" + errors + "'";
  Outcome run;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    run.events.push_back(json::parse(line, nullptr, false));
    EXPECT_FALSE(run.events.back().is_discarded()) << "not JSON: " << line;
    line.clear();
  }
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

inline std::vector<json> Events(const Outcome& run, const std::string& kind) {
  std::vector<json> found;
  for (const auto& e : run.events)
    if (e.is_object() && e.value("event", "") == kind) found.push_back(e);
  return found;
}

inline std::vector<json> RecordLines(const std::filesystem::path& file) {
  std::vector<json> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

inline std::filesystem::path RecordFile(const TempFolder& folder) {
  return folder.path() / "Orvena" / "loads.jsonl";
}

}  // namespace orv::testing
