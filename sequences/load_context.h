#pragma once
// Everything a load run works with, handed in by whoever owns it (the main
// window, the command line, a test). The run keeps nothing of its own
// between runs but the flags in RunState.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/firmware_file.h"
#include "core/language_library.h"
#include "core/settings_store.h"
#include "loader/boot_loader.h"
#include "sequences/run_state.h"
#include "sequences/unit_link.h"

namespace orv {

// A copy of the unit's memory, made before a bootstrap load writes anything.
struct BackupRequest {
  std::filesystem::path folder;  // where the backups are kept
  std::string port;              // names the file when the unit has no serial number
  std::string time;              // when the load began, as its record line has it
};

// A load speaks to the unit through the same link as every configuration
// exchange, and adds what only a load needs.
struct LoadContext : UnitLink {
  SettingsStore& settings;
  RunState& run;
  const FirmwareImage& image;

  BootLoader loader;            // the processor's boot-loader, chosen once by the set-up
  bool protectEeprom = false;   // leave the on-chip EEPROM window untouched
  bool adapterPresent = true;   // a loader adapter drives power and bootstrap through RTS/DTR
  bool verifyAfterLoad = true;  // read every programmed byte back before the restart
  std::optional<BackupRequest> backup{};  // read the unit into a file before the bootstrap load
};

// Start pressed: asks text 51 first when the reset-parameters box is checked,
// then runs the bootstrap load (target Delegate: then restart and serial
// number; with a backup asked for, a read of the unit into the backup folder
// first, and the load only when it is whole) or the direct load through a
// central unit (target Central).
// Returns after the common end of the run, with how it ended.
LoadOutcome RunLoad(LoadContext& context);

// The two runs RunLoad chooses between, without the reset warning: the
// bootstrap load, then restart and serial number, and the direct load.
LoadOutcome RunBootstrapLoad(LoadContext& context);
LoadOutcome RunDirectLoad(LoadContext& context);

// Stop pressed while a run is active (the click came in through one of the
// run's pumped waits): asks, warns when the unit is partly written and sets
// the stop flags; the run notices them at its next check.
void RequestStop(RunState& run, RunHost& host, const LanguageLibrary& texts);

// The status-line text of a run's end, the serial-number counter in words
// filled in where the text names it, and the backup named. A run that did
// not start (the reset warning answered No) reads as interrupted.
std::string OutcomeText(const LanguageLibrary& texts, const LoadOutcome& outcome,
                        FirmwareKind counter, std::size_t capacity);

}  // namespace orv
