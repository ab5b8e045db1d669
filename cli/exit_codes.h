#pragma once
// The exit status of orvload, for scripts: documented in `orvload --help`
// and docs/cli.md, so the numbers never change meaning.
#include <string_view>

#include "sequences/run_state.h"

namespace orv::cli {

inline constexpr int kExitDone = 0;             // "Loading done!" or the operation succeeded
inline constexpr int kExitError = 1;            // settings, language library or record unusable
inline constexpr int kExitUsage = 2;            // the command line could not be parsed
inline constexpr int kExitPortUnavailable = 3;  // the port could not be opened (text 540)
inline constexpr int kExitInvalidFile = 4;      // the firmware file breaks one of its rules
inline constexpr int kExitPromptRefused = 5;    // a question needed an answer nobody could give
inline constexpr int kExitOperationFailed = 6;  // a configuration operation failed or was refused
inline constexpr int kExitLoadStateBase = 10;   // a load that did not end done: 10 + its LoadState
inline constexpr int kExitPortFailed = 20;  // the port vanished or a read failed (reason printed)
inline constexpr int kExitAdapterUnusable = 21;  // the loader adapter's port cannot set RTS and DTR
inline constexpr int kExitVerifyFailed = 22;     // the unit does not hold the file's firmware
inline constexpr int kExitSerialCounterUsedUp = 23;    // no serial number left; nothing sent
inline constexpr int kExitSerialCounterNotSaved = 24;  // the unit's number is not in the counter

constexpr int ExitCodeFor(LoadState state) {
  return kExitLoadStateBase + static_cast<int>(state);
}
static_assert(ExitCodeFor(LoadState::VerifyFailed) == kExitVerifyFailed);
static_assert(ExitCodeFor(LoadState::SerialCounterUsedUp) == kExitSerialCounterUsedUp);
static_assert(ExitCodeFor(LoadState::SerialCounterNotSaved) == kExitSerialCounterNotSaved);

// The table as `orvload --help` prints it.
inline constexpr std::string_view kExitStatusHelp =
    "Exit status:\n"
    "   0  done (\"Loading done!\", or the operation succeeded)\n"
    "   1  settings, language library or production record unusable\n"
    "   2  the command line could not be parsed\n"
    "   3  the port could not be opened\n"
    "   4  the firmware file is not valid (the rule it breaks is printed)\n"
    "   5  a question was refused: no terminal on standard input and no --yes\n"
    "   6  a configuration operation failed or the unit refused it\n"
    "  10  no echo of the boot-loader\n"
    "  11  the boot-loader echo differs\n"
    "  12  no contact with the boot-loader or the firmware\n"
    "  13  a firmware block was not acknowledged\n"
    "  14  no contact after the restart\n"
    "  15  the serial number was not acknowledged\n"
    "  16  stopped by the operator (Ctrl-C)\n"
    "  17  the firmware does not fit the connected unit\n"
    "  18  interrupted (a question answered No or Cancel)\n"
    "  20  the port vanished or a read failed (the device and the system's reason are printed)\n"
    "  21  the loader adapter is in use but the port cannot set RTS and DTR\n"
    "  22  the unit does not hold the file: a byte read back differs (address and both values\n"
    "      printed), or the restarted unit reports another version\n"
    "  23  the serial number counter is used up (checked before anything is sent)\n"
    "  24  the unit took its serial number but the counter could not be saved\n";

}  // namespace orv::cli
