#pragma once
// What start-up needs from the platform, behind one small interface so that
// start-up can run in tests without a display, a registry or real libraries.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/language_library.h"
#include "core/result.h"
#include "core/settings_store.h"

namespace orv {

class PlatformServices {
 public:
  virtual ~PlatformServices() = default;

  // The program's settings key, created if missing (OpenUserSettings()).
  virtual Result<std::unique_ptr<SettingsStore>> OpenSettings() = 0;
  // The user's default language as a Windows language identifier: the
  // primary language in the low 10 bits (9 English, 29 Swedish, 7 German).
  virtual std::uint16_t UserDefaultLanguageId() = 0;
  // Loads the language library "english" or "swedish" by its platform file
  // name (LanguageLibraryFileName), without a path.
  virtual Result<std::unique_ptr<LanguageLibrary>> LoadLanguageLibrary(
      std::string_view libraryName) = 0;
  // False when a running copy identified by title is found. A true answer
  // also claims the title for this copy until this object goes or the
  // process ends, so a second start during this copy's start-up finds it;
  // on Windows any top-level window with the title counts as a copy too.
  virtual bool ClaimInstanceSlot(std::string_view title) = 0;
  // The framework's title before the program sets its own: the program
  // file's name without extension.
  virtual std::string DefaultApplicationTitle() = 0;
  // The plain message dialog: one OK button, no icon.
  virtual void ShowMessage(std::string_view caption, std::string_view text) = 0;
};

// The running platform's services, loading the real language libraries.
std::unique_ptr<PlatformServices> MakeSystemPlatformServices();

}  // namespace orv
