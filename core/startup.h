#pragma once
// The program's start: settings, language, single instance, then the windows.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/language_library.h"
#include "core/platform_services.h"
#include "core/settings_store.h"

namespace orv {

// Also the text by which a running copy is recognised.
inline constexpr std::string_view kApplicationTitle = "Orvena Loader";

struct LanguageRow {
  std::string_view libraryName;  // file name through LanguageLibraryFileName: "english.dll"
  std::string_view displayName;  // as the settings dialog lists it
};

// Indexed by LanguageIndex; SoftwareLanguageSelection is LanguageIndex + 1.
inline constexpr std::array<LanguageRow, 2> kLanguageTable{{
    {"english", "English"},
    {"swedish", "Svenska"},
}};

inline constexpr std::uint16_t kPrimaryLanguageMask = 0x3FF;
inline constexpr std::uint16_t kLanguageEnglish = 0x09;
inline constexpr std::uint16_t kLanguageSwedish = 0x1D;

// Start-up's own texts, shown before or instead of a language library.
inline constexpr std::string_view kRegistryErrorText = "Registry error, terminating!";
inline constexpr std::string_view kUnsupportedLanguageText =
    "The detected language is not supported by this software, use Configure to select another "
    "language";
inline constexpr std::string_view kMissingLanguageLibraryText =
    "Missing language resource DLL, terminating!";

inline constexpr int kAlreadyStartedTextId = 1000;          // "Orvena Loader is already started!"
inline constexpr std::size_t kAlreadyStartedCapacity = 64;  // characters, terminator included

struct LanguageChoice {
  int languageIndex = 0;
  bool unsupported = false;  // automatic, and the user's language is neither English nor Swedish
};

// The language to run in: the one named outright (a kLanguageTable library
// name, as orvload's --lang gives it), else the stored selection, else the
// user's own language, asked for only then. A stored selection outside 0 to
// 2 is taken as automatic.
LanguageChoice ChooseLanguage(std::int32_t selection,
                              const std::function<std::uint16_t()>& userLanguageId,
                              std::string_view named = {});

// What start-up hands to the windows.
struct StartupContext {
  PlatformServices& platform;
  std::unique_ptr<SettingsStore> settings;
  int languageIndex = 0;
  std::unique_ptr<LanguageLibrary> language;
  std::string applicationTitle;
};

// Runs start-up; when it gets that far, runWindows creates the windows and
// runs the user-interface loop until the main window closes. An exception
// escaping runWindows is shown captioned with the application title. Returns
// 0 on every path.
int RunStartup(PlatformServices& platform, const std::function<void(StartupContext&)>& runWindows);

}  // namespace orv
