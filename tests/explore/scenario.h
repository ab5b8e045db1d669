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

enum class Operation {
  BootstrapLoad,
  DirectLoad,
  Identify,
  SerialAssignment,
  Unlock,
  DataChannel,
  Read,     // the unit read into a file through the boot-loader (unit_reads.h)
  Compare,  // the unit read and compared with the scenario's file
};
const char* Name(Operation operation);

// The requests of a run a fault can aim at, told apart by what the host
// writes: every request is one write.
enum class Exchange {
  Download,         // the lead byte and the boot-loader, echoed byte by byte
  Contact,          // speed change, contact probe, unlock read-back, target check, version
  UnlockBlock,      // the first write block: the unlock addresses
  Block,            // a write block of the programming loop (lead-in blocks included)
  ReadBackPage,     // one page's stretch of read commands
  ResetParameters,  // after the restart, when the check box asks for it
  RestartIdentify,  // the Identify after the restart
  SerialWrite,      // WriteSerialNumber, after a load or from a configuration page
  DirectIdentify,   // the direct load's Identify
  DirectStart,      // the direct load's start request
  DirectBlock,      // a firmware block of the direct load
  DirectVerify,     // the direct load's verify request
  ConfigIdentify,   // identification
  ConfigRequest,    // read or write the data channel, unlock
  ReadPage,         // one page's reads of a read, a compare or a backup (its page byte twice)
};
const char* Name(Exchange exchange);

// Where an aimed fault met its request: the first byte of the request on the
// wire to the unit, and of its reply on the wire to the host, with their
// lengths (a reply as the unit sends it whole).
struct Spot {
  std::uint64_t requestFirst = 0;
  std::size_t requestLength = 0;
  std::uint64_t replyFirst = 0;
  std::size_t replyLength = 0;
  // The byte of the reply that acknowledges (the boot-loader's 0x06, a unit
  // frame's status); none for a request without an acknowledgement.
  std::optional<std::size_t> ackAt;
};

// Which byte of a request or reply a fault that damages one byte takes.
enum class Position { First, Last, Any };

// The line, line-state and memory faults the simulated unit can show. Each
// scenario's fault is on between two bytes the host sends.
struct FaultState {
  sim::LineFaults toUnit, toHost;
};
struct FaultKind {
  const char* name;
  double minRate, maxRate;  // both 0: the fault has no rate
  // Acts once, as it starts, on one byte of its request or reply (and needs
  // the spot of an aimed fault); nothing is switched off.
  bool once = false;
  bool onReply = false;  // the byte it damages counts in the reply, else in the request
  // Switches the fault on or off; param is the fault's own choice (a cell,
  // a bit mask), position the byte it damages.
  std::function<void(sim::SimUnit&, sim::SimTime now, FaultState&, double rate, std::uint32_t param,
                     bool on, const Spot* spot, std::size_t position)>
      set;
};
const std::vector<FaultKind>& FaultKinds();
// The main stream picks among this many first kinds only, as it always
// did, so that every earlier seed keeps its faults; the kinds after them
// come with aimed faults of their own.
inline constexpr std::size_t kFirstFaultKinds = 9;

// A fault aimed at a request: the ordinal-th of its kind in the run, from
// `where` in it (0 its first byte, towards 1 its last), on to the end of
// the exchange (its reply included), for some host bytes, or to the end of
// the run.
struct Aim {
  Exchange exchange = Exchange::Download;
  std::uint32_t ordinal = 0;
  double where = 0;
  Position position = Position::Any;
  enum class Reach { Exchange, Bytes, Run } reach = Reach::Exchange;
};

struct FaultSpan {
  std::size_t kind;  // into FaultKinds()
  std::uint64_t from = 0;
  std::uint64_t length = 0;  // host bytes; 0: on to the end
  double rate = 0;
  std::uint32_t param = 0;
  // Aimed at a request: `from` counts from the byte it starts at, and
  // `length` counts only with Reach::Bytes.
  std::optional<Aim> aim;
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
  bool verifyAfterLoad = true;    // the read-back after programming
  bool backupBeforeLoad = false;  // the window's backup of the unit before a bootstrap load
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

// How faults are placed. The seeds kept as regression tests were found
// with faults at host byte positions alone, and replay so.
enum class FaultModel { BytePositions, Exchanges };

Scenario PickScenario(std::uint64_t seed, FaultModel model = FaultModel::Exchanges);
// One line: everything the seed chose.
std::string Describe(const Scenario& scenario);

}  // namespace orv::explore
