#pragma once
// One scenario of the production-line explorer, picked from a seed: orvload
// loading 2 to 8 simulated units at once, each with its own unit options,
// faults and answers to its questions, sometimes beside a second orvload on
// the same settings; the firmware file, the settings and the counter they
// share; and a Ctrl-C that stops them all. Every port is a plain sim: name,
// so a scenario reads as the orvload command that runs it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/unit_firmware.h"

namespace orv::explore {

struct LinePort {
  std::string unit;  // the sim: name, clock=virtual and an id of its own included
  // The port's questions, counted from 0 in the order it asks them, that its
  // operator answers No or Cancel.
  std::vector<int> refusedPrompts;
  bool faulty = false;  // its unit or its line carries a fault
};

struct LineScenario {
  std::uint64_t seed = 0;
  bool direct = false;  // the direct load through central units, else the bootstrap load
  sim::UnitKind fileKind = sim::UnitKind::kDelegate;
  std::uint32_t loadAddress = sim::kDelegateLoadLarge;
  std::uint16_t fileVersion = 210;
  int processor = 3;  // the TargetProcessorType setting
  bool adapter = true;
  bool verify = true;
  bool resetParameters = false;
  std::optional<std::int32_t> counter;  // the file's kind's counter before the line starts
  std::optional<double> ctrlC;          // simulated seconds after the start
  std::vector<LinePort> ports;          // this orvload's
  std::vector<LinePort> otherProcess;   // a second orvload's, on the same settings
};

LineScenario PickLineScenario(std::uint64_t seed);
// One line: everything the seed chose.
std::string Describe(const LineScenario& scenario);

}  // namespace orv::explore
