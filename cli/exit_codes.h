#pragma once
// The exit status of orvload, for scripts: documented in `orvload --help`
// and docs/cli.md, so the numbers never change meaning.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "sequences/outcome_codes.h"

namespace orv::cli {

inline constexpr int kExitDone = kOutcomeDone;  // "Loading done!" or the operation succeeded
inline constexpr int kExitError = 1;            // settings, language library or record unusable
inline constexpr int kExitUsage = 2;            // the command line could not be parsed
inline constexpr int kExitPortUnavailable = 3;  // the port could not be opened (text 540)
inline constexpr int kExitInvalidFile = 4;      // the firmware file breaks one of its rules
inline constexpr int kExitPromptRefused = 5;    // a question needed an answer nobody could give
inline constexpr int kExitOperationFailed = 6;  // a configuration operation failed or was refused
inline constexpr int kExitPortFailed = kOutcomePortFailed;  // the reason is printed
inline constexpr int kExitAdapterUnusable = 21;  // the loader adapter's port cannot set RTS and DTR

// A load ends the process with its outcome's code.
constexpr int ExitCodeFor(LoadState state) {
  return CodeOf(state);
}
inline int ExitCodeFor(const LoadOutcome& outcome) {
  return CodeOf(outcome);
}

inline constexpr int kExitVerifyFailed = ExitCodeFor(LoadState::VerifyFailed);
inline constexpr int kExitSerialCounterUsedUp = ExitCodeFor(LoadState::SerialCounterUsedUp);
inline constexpr int kExitSerialCounterNotSaved = ExitCodeFor(LoadState::SerialCounterNotSaved);
inline constexpr int kExitUnitDiffers = ExitCodeFor(LoadState::UnitDiffers);
inline constexpr int kExitFileNotWritten = ExitCodeFor(LoadState::FileNotWritten);

// Every exit status with its meaning, as `orvload --help` prints them.
struct ExitStatusMeaning {
  int code;
  std::string_view meaning;  // a second line starts with six spaces
};
inline constexpr std::array<ExitStatusMeaning, 23> kExitStatusMeanings{{
    {kExitDone, "done (\"Loading done!\", or the operation succeeded)"},
    {kExitError, "settings, language library or production record unusable"},
    {kExitUsage, "the command line could not be parsed"},
    {kExitPortUnavailable, "the port could not be opened"},
    {kExitInvalidFile, "the firmware file is not valid (the rule it breaks is printed)"},
    {kExitPromptRefused, "a question was refused: no terminal on standard input and no --yes"},
    {kExitOperationFailed, "a configuration operation failed or the unit refused it"},
    {ExitCodeFor(LoadState::NoEcho), "no echo of the boot-loader"},
    {ExitCodeFor(LoadState::EchoMismatch), "the boot-loader echo differs"},
    {ExitCodeFor(LoadState::NoLoaderContact),
     "no contact with the boot-loader or the firmware, or the read-back's reads of a page\n"
     "      never agreed (the line, not the unit, is in doubt)"},
    {ExitCodeFor(LoadState::WriteFailed), "a firmware block was not acknowledged"},
    {ExitCodeFor(LoadState::NoContactAfterRestart), "no contact after the restart"},
    {ExitCodeFor(LoadState::SerialWriteFailed), "the serial number was not acknowledged"},
    {ExitCodeFor(LoadState::StoppedByUser), "stopped by the operator (Ctrl-C)"},
    {ExitCodeFor(LoadState::TargetMismatch), "the firmware does not fit the connected unit"},
    {ExitCodeFor(LoadState::NoFailure), "interrupted (a question answered No or Cancel)"},
    {kExitPortFailed,
     "the port vanished or a read failed (the device and the system's reason are printed)"},
    {kExitAdapterUnusable, "the loader adapter is in use but the port cannot set RTS and DTR"},
    {kExitVerifyFailed,
     "the unit does not hold the file: a byte read back differs (address and both values\n"
     "      printed), or after a passing read-back the restarted unit reports another version"},
    {kExitSerialCounterUsedUp,
     "the serial number counter is used up (checked before anything is sent)"},
    {kExitSerialCounterNotSaved,
     "the unit took its serial number but the counter could not be saved"},
    {kExitUnitDiffers,
     "compare: the unit does not hold the file (each range that differs is printed)"},
    {kExitFileNotWritten, "read, or load --backup: the file could not be written (why is printed)"},
}};

// A load on several ports ends with the worst of the ports' codes, in this
// order from the worst: what leaves serial numbers or the record in doubt,
// then a unit that holds something else than the file, one that could not
// be reached or did not answer, one that could not be numbered, a backup
// that could not be written (nothing was loaded), a port that could not be
// used, and last the refusals and the operator's own stops.
inline constexpr std::array<int, 20> kWorstFirst{{
    kExitError,
    kExitSerialCounterNotSaved,
    kExitVerifyFailed,
    kExitUnitDiffers,
    ExitCodeFor(LoadState::WriteFailed),
    kExitPortFailed,
    ExitCodeFor(LoadState::NoLoaderContact),
    ExitCodeFor(LoadState::NoContactAfterRestart),
    ExitCodeFor(LoadState::SerialWriteFailed),
    ExitCodeFor(LoadState::EchoMismatch),
    ExitCodeFor(LoadState::NoEcho),
    ExitCodeFor(LoadState::TargetMismatch),
    kExitSerialCounterUsedUp,
    kExitFileNotWritten,
    kExitAdapterUnusable,
    kExitPortUnavailable,
    kExitPromptRefused,
    ExitCodeFor(LoadState::StoppedByUser),
    ExitCodeFor(LoadState::NoFailure),
    kExitDone,
}};

// The worst of several codes (a code outside the order counts as worst of all).
int WorstExitCode(std::span<const int> codes);

// The table as `orvload --help` prints it, with the order of the worst.
std::string ExitStatusHelp();

}  // namespace orv::cli
