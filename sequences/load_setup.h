#pragma once
// The one set-up of a load under both front ends: the window and orvload hand
// in what they hold, and differ only in how they show a refusal and ask.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "core/program_settings.h"
#include "sequences/load_context.h"

namespace orv {

// What the operator chose for this load, beside the settings taken over.
struct LoadChoices {
  LoadTarget target = LoadTarget::Delegate;
  bool adapterPresent = true;
  bool verifyAfterLoad = true;
  std::optional<BackupRequest> backup{};  // the bootstrap load first reads the unit into a file
};

// Loads refused before anything is sent, because they could only fail.
enum class LoadRefusal {
  None,
  // A loader adapter resets the unit and selects its bootstrap mode through
  // RTS and DTR; on a port whose driver cannot set them (a pseudo-terminal,
  // some USB adapters' drivers) every step would run and fail without
  // saying why. Text 542.
  AdapterWithoutModemLines,
};

// The text a refusal is shown with.
int RefusalTextId(LoadRefusal refusal);

// The boot-loader images the caller holds, by LoaderSize.
using BootLoaderImages = std::function<std::span<const std::uint8_t>(unsigned loaderSize)>;

struct PreparedLoad {
  std::optional<LoadContext> context;  // none when refused
  LoadRefusal refusal = LoadRefusal::None;
};

// Builds one load's context from the settings the program took over (the
// processor gives the boot-loader and the EEPROM protection), the operator's
// choices and the firmware held, on the open port behind link. Sets the
// run's target.
PreparedLoad SetUpLoad(const UnitLink& link, SettingsStore& settings, RunState& run,
                       const FirmwareImage& image, const ProgramSettings& program,
                       const LoadChoices& choices, const BootLoaderImages& images);

}  // namespace orv
