#pragma once
// Everything a load run works with, handed in by whoever owns it (the main
// window, the command line, a test). The run keeps nothing of its own
// between runs but the flags in RunState.
#include <cstdint>
#include <span>

#include "core/firmware_file.h"
#include "core/language_library.h"
#include "core/settings_store.h"
#include "sequences/run_host.h"
#include "sequences/run_state.h"
#include "serial/reply_buffer.h"
#include "serial/serialcomm.h"

namespace orv {

struct LoadContext {
  serial::serialcomm& worker;
  serial::ReplyBuffer& reply;
  const LanguageLibrary& texts;
  SettingsStore& settings;
  RunHost& host;
  RunState& run;
  const FirmwareImage& image;

  std::uint16_t loaderSize = 512;  // boot-loader bytes the processor's bootstrap mode takes
  bool protectEeprom = false;      // leave the on-chip EEPROM window untouched
  bool adapterPresent = true;      // a loader adapter drives power and bootstrap through RTS/DTR
  std::span<const std::uint8_t> smallLoaderImage;
  std::span<const std::uint8_t> largeLoaderImage;

  // Texts come in the capacities the window would hold them in.
  std::string Text(int id, std::size_t capacity = 256) const {
    return texts.FetchText(id, capacity);
  }
};

// Start with the target choice Delegate: the bootstrap load, then restart and
// serial number. Returns after the common end of the run, with how it ended.
LoadOutcome RunBootstrapLoad(LoadContext& context);
// Start with the target choice Central: delegate firmware handed to a
// central unit's resident firmware.
LoadOutcome RunDirectLoad(LoadContext& context);

// The status-line text of a run's end, the serial-number counter's name
// filled in where the text names it.
std::string OutcomeText(const LoadContext& context, const LoadOutcome& outcome,
                        std::size_t capacity);

// The Start/Stop button. While a run is active (the click came in through
// one of its pumped waits) it only asks, warns and sets the stop flags; the
// run notices them at its next check, and this click reports NotStarted.
LoadOutcome StartLoadButtonClick(LoadContext& context);

}  // namespace orv
