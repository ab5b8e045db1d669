#pragma once
// The settings store where there is no registry: one key of a per-user file
// in registry-export form (see reg_file_format.h), shared by every process
// and every store object of the user. Nothing is cached: each read parses the
// file as it is now; each write locks, re-reads, changes one value and puts a
// complete new file in place, so a crash or a full disk leaves either the old
// or the new file and never loses the other values.
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/result.h"
#include "core/settings_store.h"

namespace orv {

// $XDG_CONFIG_HOME/Orvena/OrvLoader.reg, XDG_CONFIG_HOME defaulting to ~/.config.
Result<std::filesystem::path> UserSettingsFile();

// Opens (creating the file and key if missing) the key kSettingsKeyPath, or
// its sub-key subKey, in the given file. Fails, with the file's path and
// line, when the file cannot be read as settings; such a file is left as it is.
// A change waits for another holder of the file's lock as wait says.
Result<std::unique_ptr<SettingsStore>> OpenSettingsFile(const std::filesystem::path& file,
                                                        std::string_view subKey = "",
                                                        SettingsLockWait wait = {});

}  // namespace orv
