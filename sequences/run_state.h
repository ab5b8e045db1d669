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
  // The serial-number counter after a bootstrap load; the unit holds its
  // new firmware in both cases, but got no number.
  SerialCounterUsedUp = 10,  // the counter has no number left to give; none was sent
  SerialCounterNotSaved =
      11,  // the store could not take the number from the counter; none was sent
  // Reading a unit through the boot-loader.
  UnitDiffers = 12,     // a compare found bytes where the unit does not hold the file
  FileNotWritten = 13,  // the file a read goes to could not be made or written
};

// What the check after programming found, for the message and the record.
struct VerifyFinding {
  enum class Kind {
    Byte,     // the read-back: address, byte in the unit, byte of the file
    Version,  // the Identify after the restart: version in the unit, the file's
    // The read-back of the page at address gave no two reads alike: the
    // line, not the unit's memory, is in doubt (with NoLoaderContact).
    ReadsDisagree,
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
  // With VerifyFailed, UnitDiffers' first byte, or the read-back's NoLoaderContact.
  std::optional<VerifyFinding> finding;
  // Stopped by the operator once every block was written, before the
  // restart: the unit holds the whole image, unchecked, and was not started.
  bool stoppedWritten = false;
  // A number taken from the counter that no unit got and that could not go
  // back (another run took one since): the record keeps it as unused.
  std::optional<std::uint32_t> unusedSerial;
  // The unit's serial number as it reported it after the restart, and as it
  // left the run; none when the run did not get that far.
  std::optional<std::uint32_t> serialBefore, serialAfter;
  // A load that began with a backup of the unit: the backup's file name, or
  // that the backup failed, in which case the load did not run and state
  // says why the backup failed.
  std::optional<std::string> backupFile{};
  bool backupFailed = false;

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
  // Every block of the image is written and the unit not yet restarted: a
  // Stop now leaves a whole image that nobody checked or started.
  bool WholeImageWritten = false;
  LoadState loadState = LoadState::NoFailure;
  std::optional<VerifyFinding> finding;
  std::optional<std::uint32_t> unusedSerial;               // taken and not given, see LoadOutcome
  std::optional<std::uint32_t> serialBefore, serialAfter;  // see LoadOutcome
  // The backup the current load made of the unit before it began (its file
  // name), for the load's last status line.
  std::optional<std::string> backupFile{};

  // A failure ends the run at its next check.
  void Fail(LoadState state) {
    loadState = state;
    AbortRequested = true;
  }
  void FailVerify(const VerifyFinding& found) {
    finding = found;
    Fail(LoadState::VerifyFailed);
  }
  // The read-back's replies could not be trusted; the unit's memory is unknown.
  void FailReadsDisagree(std::uint16_t pageAddress) {
    finding = VerifyFinding{VerifyFinding::Kind::ReadsDisagree, pageAddress, 0, 0};
    Fail(LoadState::NoLoaderContact);
  }
};

// The status-line text of a run that ended with AbortRequested set.
int LoadOutcomeTextId(LoadState state);

}  // namespace orv
