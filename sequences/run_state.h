#pragma once
// What the two load runs share: the run flags and the outcome codes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

enum class LoadState : int {
  NoEcho = 0,                 // the processor did not echo the boot-loader in time
  EchoMismatch = 1,           // the echo differs from the boot-loader bytes
  NoLoaderContact = 2,        // no reply, or a wrong one, from the boot-loader or the firmware
  WriteFailed = 3,            // a firmware block was not acknowledged in time
  NoContactAfterRestart = 4,  // the restarted unit did not acknowledge the parameter reset
  SerialWriteFailed = 5,      // the new serial number was not acknowledged
  StoppedByUser = 6,          // the operator confirmed Stop
  TargetMismatch = 7,         // the firmware does not fit the connected unit
  NoFailure = 8,              // set at the start of every run
  // The unit does not hold what was programmed: a byte read back differs,
  // or the restarted unit reports another version than the file's.
  VerifyFailed = 9,
  // The serial-number counter after a bootstrap load.
  SerialCounterUsedUp = 10,    // the counter has no number left to give; none was sent
  SerialCounterNotSaved = 11,  // the unit took its number, the counter could not be written
};

// What the check after programming found, for the message and the record.
struct VerifyFinding {
  enum class Kind {
    Byte,     // the read-back: address, byte in the unit, byte of the file
    Version,  // the Identify after the restart: version in the unit, the file's
  };
  Kind kind = Kind::Byte;
  std::uint16_t address = 0;
  std::uint16_t unitValue = 0;
  std::uint16_t fileValue = 0;
};

enum class LoadTarget : int { Delegate = 0, Central = 1 };

// How a run ended, as its caller learns it: the window, the command line
// and the tests read this, never the status line's text.
struct LoadOutcome {
  enum class Ending {
    Done,        // "Loading done!"
    Stopped,     // the operator confirmed Stop, or answered No or Cancel at a prompt
    NotStarted,  // refused before the run started, or a Stop click inside a run
    Failed,      // the failure code says why
  };
  Ending ending = Ending::NotStarted;
  LoadState state = LoadState::NoFailure;  // the failure code when Failed
  std::optional<VerifyFinding> finding;    // with VerifyFailed

  bool done() const { return ending == Ending::Done; }
  // The status-line text the run ended with; none (0) when it did not start.
  int TextId() const;
  // That text, fetched as `text`, with its placeholders filled.
  std::string StatusText(std::string_view text) const;
};

// One instance per window (or command line); touched by one thread only.
struct RunState {
  LoadTarget target = LoadTarget::Delegate;
  bool LoadRunning = false;
  bool AbortRequested = false;
  bool PartiallyLoaded = false;
  LoadState loadState = LoadState::NoFailure;
  std::optional<VerifyFinding> finding;

  // A failure ends the run at its next check.
  void Fail(LoadState state) {
    loadState = state;
    AbortRequested = true;
  }
  void FailVerify(const VerifyFinding& found) {
    finding = found;
    Fail(LoadState::VerifyFailed);
  }
};

// The status-line text of a run that ended with AbortRequested set.
int LoadOutcomeTextId(LoadState state);

}  // namespace orv
