#pragma once
// The settings the main window takes over at start-up, and the rule that
// turns the processor type into the boot-loader size and EEPROM protection.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/processors.h"
#include "core/result.h"
#include "core/settings_store.h"

namespace orv {

inline constexpr std::int32_t kDefaultProcessorType = static_cast<std::int32_t>(kDefaultProcessor);

inline constexpr std::int32_t kLoaderAdapterNever = 0;
inline constexpr std::int32_t kLoaderAdapterAlways = 1;
inline constexpr std::int32_t kLoaderAdapterAsk = 2;

struct ProgramSettings {
  std::int32_t portNumber = 1;  // n of COMn
  std::string sourceFilePath;
  std::int32_t processorType = kDefaultProcessorType;
  std::uint16_t loaderSize = 0;  // 0 until a processor type has been applied
  bool protectEeprom = false;
  std::int32_t loaderAdapterSelection = kLoaderAdapterAsk;
  bool verifyAfterLoad = true;    // the bootstrap load reads every programmed byte back
  bool backupBeforeLoad = false;  // the window's bootstrap load first reads the unit into a file
};

// Sets loaderSize and protectEeprom from a processor type 0 to 3; any other
// type leaves them unchanged.
void ApplyProcessorType(ProgramSettings& settings, std::int32_t processorType);

// The port number an older ComPort text gives when ComPortUpd is missing:
// its fourth character as a digit ("COM7" gives 7, "COM12" gives 1). A text
// too short, or a fourth character that is not 1 to 9, gives 1.
std::int32_t PortNumberFromComPortText(std::string_view portText);

// Reads (creating what is missing) the settings in their fixed order. A
// SourceFile whose folder no longer exists is reset to "". A stored
// processor type outside 0 to 3 is taken as the default 3 (the store keeps it).
Result<ProgramSettings> LoadSettings(SettingsStore& store);

}  // namespace orv
