#pragma once
// One whole scenario of the explorer, picked from a seed: the unit at the
// end of the cable, the program's settings and firmware file, the operation,
// the faults of the simulated unit and the operator's actions. The same seed
// gives the same scenario on every machine; the tables of the picker are the
// places to extend (a unit option or a fault is one line there).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/message_flags.h"
#include "rng.h"
#include "sim/sim_unit.h"
#include "sim/unit_firmware.h"

namespace orv::explore {

enum class Operation { BootstrapLoad, DirectLoad, Identify, SerialAssignment, Unlock, DataChannel };
const char* Name(Operation operation);

// The line, line-state and memory faults the simulated unit can show. Each
// scenario's fault is on between two bytes the host sends.
struct FaultState {
  sim::LineFaults toUnit, toHost;
};
struct FaultKind {
  const char* name;
  double minRate, maxRate;  // both 0: the fault has no rate
  // Switches the fault on or off; param is the fault's own choice (a cell).
  std::function<void(sim::SimUnit&, sim::SimTime now, FaultState&, double rate, std::uint32_t param,
                     bool on)>
      set;
};
const std::vector<FaultKind>& FaultKinds();

struct FaultSpan {
  std::size_t kind;  // into FaultKinds()
  std::uint64_t from = 0;
  std::uint64_t length = 0;  // host bytes; 0: on to the end
  double rate = 0;
  std::uint32_t param = 0;
};

// What the operator does at a moment of the run, through the window.
enum class ActionKind {
  Stop,          // the Start/Stop button, with the answer to "are you sure"
  PortChange,    // OK in the settings dialog with another port number
  CloseWindow,   // the window's close box
  LoadMenu,      // Load in the menu: a second operation
  ConfigureMenu  // Configure in the menu: a second operation
};
const char* Name(ActionKind kind);

struct TimedAction {
  ActionKind kind;
  double at = 0;  // seconds of simulated time after the operation started
  Answer answer = Answer::Yes;
};

struct Scenario {
  std::uint64_t seed = 0;
  sim::UnitKind unitKind = sim::UnitKind::kDelegate;
  std::string unit;  // the sim: name of the unit on the cable
  // The program's settings.
  int processor = 3;          // 0 A0 ... 3 E1
  int adapterSelection = 1;   // 0 never, 1 always, 2 ask
  bool adapterAnswer = true;  // the answer to the first-showing question under "ask"
  std::optional<std::int32_t> delegateCounter, centralCounter;
  bool resetParameters = false;
  bool verifyAfterLoad = true;  // the read-back after programming
  // The firmware file.
  sim::UnitKind fileKind = sim::UnitKind::kDelegate;
  std::uint32_t loadAddress = sim::kDelegateLoadSmall;
  std::uint16_t fileVersion = 210;
  // The operation and its inputs.
  Operation operation = Operation::BootstrapLoad;
  bool nextFree = true;      // serial number: the next-free button, else a typed number
  double typed = 0;          // serial number typed into the entry
  bool baseChecked = false;  // "save as base for new counter"
  int channel = 0;           // data channel clicked
  std::vector<FaultSpan> faults;
  std::vector<TimedAction> actions;
  // Prompts, counted from 0 in the order shown, answered No or Cancel.
  std::vector<int> refusedPrompts;
};

Scenario PickScenario(std::uint64_t seed);
// One line: everything the seed chose.
std::string Describe(const Scenario& scenario);

}  // namespace orv::explore
