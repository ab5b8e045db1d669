#pragma once
// Each subcommand of orvload lives in a file of its own and registers itself
// here, so adding one touches no other file.
#include <functional>
#include <vector>

#include <CLI/CLI.hpp>

namespace orv::cli {

// Adds a subcommand to the root; the subcommand's callback stores the
// process's exit status in exitStatus.
using CommandAdder = std::function<void(CLI::App& root, int& exitStatus)>;

std::vector<CommandAdder>& Commands();

struct CommandRegistration {
  explicit CommandRegistration(CommandAdder adder) { Commands().push_back(std::move(adder)); }
};

}  // namespace orv::cli
