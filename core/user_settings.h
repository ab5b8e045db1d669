#pragma once
// Opening the program's settings: the key of the current user that every
// part of the program and the command line share.
#include <memory>
#include <string_view>

#include "core/result.h"
#include "core/settings_store.h"

namespace orv {

// Under the current user's root; the leading delimiter makes it absolute.
inline constexpr std::string_view kSettingsKeyPath = "\\Software\\Orvena\\OrvLoader";
// Sub-key that maps port names to devices: "COM3" = "/dev/ttyUSB0" or "sim:central".
inline constexpr std::string_view kPortsSubKey = "Ports";

// Opens kSettingsKeyPath (or its sub-key subKey), creating it if missing.
// On Windows the registry key under HKEY_CURRENT_USER; elsewhere the file
// $XDG_CONFIG_HOME/Orvena/OrvLoader.reg (XDG_CONFIG_HOME defaults to ~/.config).
// A change waits for another copy that holds the settings as wait says.
Result<std::unique_ptr<SettingsStore>> OpenUserSettings(std::string_view subKey = "",
                                                        SettingsLockWait wait = {});

}  // namespace orv
