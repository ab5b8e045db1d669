#pragma once
// Start-up's platform services where there is no registry and no window
// titles to search: the language from the locale, a running copy through a
// per-user lock named after the application title, messages on stderr.
#include <filesystem>
#include <functional>

#include "core/platform_services.h"

namespace orv {

// The Windows language identifier (primary language, sub-language default)
// of the first set of LC_ALL, LC_MESSAGES and LANG: "sv_SE.UTF-8" gives
// 0x041D; "C", "POSIX" and nothing set give English 0x0409; an unknown
// language gives 0 (neutral).
std::uint16_t LanguageIdFromLocale(const char* lcAll, const char* lcMessages, const char* lang);

// $XDG_RUNTIME_DIR/<title>.lock, or beside the settings file without XDG_RUNTIME_DIR.
std::filesystem::path InstanceLockPath(std::string_view title);

class PosixPlatformServices : public PlatformServices {
 public:
  using LibraryLoader =
      std::function<Result<std::unique_ptr<LanguageLibrary>>(std::string_view libraryName)>;

  explicit PosixPlatformServices(LibraryLoader loader) : loader_(std::move(loader)) {}
  PosixPlatformServices(const PosixPlatformServices&) = delete;
  PosixPlatformServices& operator=(const PosixPlatformServices&) = delete;
  ~PosixPlatformServices() override;

  Result<std::unique_ptr<SettingsStore>> OpenSettings() override;
  std::uint16_t UserDefaultLanguageId() override;
  Result<std::unique_ptr<LanguageLibrary>> LoadLanguageLibrary(
      std::string_view libraryName) override;
  // Held through an flock, which ends with the process however it ends, so
  // a crashed copy never blocks the next start.
  bool ClaimInstanceSlot(std::string_view title) override;
  std::string DefaultApplicationTitle() override;
  void ShowMessage(std::string_view caption, std::string_view text) override;

 private:
  LibraryLoader loader_;
  int instanceLock_ = -1;
};

}  // namespace orv
