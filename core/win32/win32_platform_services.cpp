// Start-up's platform services on Windows.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/platform_services.h"
#include "core/user_settings.h"
#include "core/win32/wide_text.h"

namespace orv {
namespace {

class Win32PlatformServices final : public PlatformServices {
 public:
  Result<std::unique_ptr<SettingsStore>> OpenSettings() override { return OpenUserSettings(); }

  std::uint16_t UserDefaultLanguageId() override { return ::GetUserDefaultLangID(); }

  Result<std::unique_ptr<LanguageLibrary>> LoadLanguageLibrary(
      std::string_view libraryName) override {
    return orv::LoadLanguageLibrary(LanguageLibraryFileName(libraryName));
  }

  Win32PlatformServices() = default;
  Win32PlatformServices(const Win32PlatformServices&) = delete;
  Win32PlatformServices& operator=(const Win32PlatformServices&) = delete;
  ~Win32PlatformServices() override {
    if (instanceMutex_) ::CloseHandle(instanceMutex_);
  }

  // A running copy holds a named mutex from this moment on: its window gets
  // its title only seconds later, after the long start-up steps. Any
  // top-level window with the title, of any class, counts as well. The
  // system drops the mutex when the process ends, however it ends.
  bool ClaimInstanceSlot(std::string_view title) override {
    if (instanceMutex_) return true;
    auto wide = Utf8ToWide(title);
    if (!wide) return true;
    if (::FindWindowW(nullptr, wide->c_str()) != nullptr) return false;
    // The session's namespace; a backslash would name a folder in it.
    std::wstring name = *wide + L" instance";
    std::replace(name.begin(), name.end(), L'\\', L'_');
    name.insert(0, L"Local\\");
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    // Refused access: a copy of another rights level holds it.
    if (!mutex) return ::GetLastError() != ERROR_ACCESS_DENIED;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
      ::CloseHandle(mutex);
      return false;
    }
    instanceMutex_ = mutex;
    return true;
  }

  std::string DefaultApplicationTitle() override {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      DWORD length =
          ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (length == 0) return "OrvLoader";
      if (length < buffer.size()) {
        std::wstring_view path(buffer.data(), length);
        std::wstring_view name = path.substr(path.find_last_of(L"\\/:") + 1);
        if (auto dot = name.rfind(L'.'); dot != std::wstring_view::npos) name = name.substr(0, dot);
        return WideToUtf8(name);
      }
      buffer.resize(buffer.size() * 2);
    }
  }

  void ShowMessage(std::string_view caption, std::string_view text) override {
    std::wstring wideCaption = Utf8ToWide(caption).value_or(L"");
    std::wstring wideText = Utf8ToWide(text).value_or(L"");
    ::MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), MB_OK);
  }

 private:
  HANDLE instanceMutex_ = nullptr;
};

}  // namespace

std::unique_ptr<PlatformServices> MakeSystemPlatformServices() {
  return std::make_unique<Win32PlatformServices>();
}

}  // namespace orv
