// The settings store on Windows: one key under HKEY_CURRENT_USER.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "core/settings_store.h"
#include "core/user_settings.h"
#include "core/win32/wide_text.h"

namespace orv {
namespace {

// Serialises UpdateInteger between the copies of the program in this logon
// session (the window and the command line).
constexpr wchar_t kUpdateMutexName[] = L"Local\\Orvena OrvLoader settings update";

class RegistryStore final : public SettingsStore {
 public:
  explicit RegistryStore(HKEY key) : key_(key) {}
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;
  ~RegistryStore() override { ::RegCloseKey(key_); }

  bool ValueExists(std::string_view name) const override {
    auto wide = Utf8ToWide(name);
    return wide && ::RegQueryValueExW(key_, wide->c_str(), nullptr, nullptr, nullptr, nullptr) ==
                       ERROR_SUCCESS;
  }

  Result<std::int32_t> ReadInteger(std::string_view name) const override {
    auto wide = Utf8ToWide(name);
    if (!wide) return FailedToGet(name);
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    LONG status = ::RegQueryValueExW(key_, wide->c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(&value), &size);
    if (status == ERROR_MORE_DATA) return InvalidType(name);  // larger than a DWORD
    if (status != ERROR_SUCCESS) return FailedToGet(name);
    if (type != REG_DWORD || size != sizeof value) return InvalidType(name);
    return static_cast<std::int32_t>(value);
  }

  Result<std::string> ReadString(std::string_view name) const override {
    auto wide = Utf8ToWide(name);
    if (!wide) return FailedToGet(name);
    DWORD type = 0;
    DWORD size = 0;
    LONG status = ::RegQueryValueExW(key_, wide->c_str(), nullptr, &type, nullptr, &size);
    // The value may grow between the two calls; ask again until it fits.
    std::vector<wchar_t> buffer;
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
      if (type != REG_SZ && type != REG_EXPAND_SZ) return InvalidType(name);
      buffer.assign(size / sizeof(wchar_t) + 1, L'\0');
      DWORD capacity = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
      status = ::RegQueryValueExW(key_, wide->c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(buffer.data()), &capacity);
      if (status == ERROR_SUCCESS) {
        if (type != REG_SZ && type != REG_EXPAND_SZ) return InvalidType(name);
        std::wstring_view text(buffer.data(), capacity / sizeof(wchar_t));
        // Stored texts need not end in a NUL, and may end in several.
        if (auto end = text.find(L'\0'); end != std::wstring_view::npos) text = text.substr(0, end);
        return WideToUtf8(text);
      }
      size = capacity;
    }
    return FailedToGet(name);
  }

  Result<void> WriteInteger(std::string_view name, std::int32_t value) override {
    auto wide = Utf8ToWide(name);
    if (!wide) return FailedToSet(name);
    DWORD data = static_cast<DWORD>(value);
    if (::RegSetValueExW(key_, wide->c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                         sizeof data) != ERROR_SUCCESS)
      return FailedToSet(name);
    return {};
  }

  Result<void> WriteString(std::string_view name, std::string_view value) override {
    auto wide = Utf8ToWide(name);
    auto text = Utf8ToWide(value);
    if (!wide || !text || text->find(L'\0') != std::wstring::npos) return FailedToSet(name);
    const DWORD bytes = static_cast<DWORD>((text->size() + 1) * sizeof(wchar_t));
    if (::RegSetValueExW(key_, wide->c_str(), 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(text->c_str()), bytes) != ERROR_SUCCESS)
      return FailedToSet(name);
    return {};
  }

  Result<std::int32_t> UpdateInteger(
      std::string_view name, std::int32_t fallback,
      const std::function<std::int32_t(std::int32_t)>& change) override {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, kUpdateMutexName);
    if (!mutex) return FailedToSet(name);
    // An abandoned mutex (its holder died) is still ours now.
    DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      ::CloseHandle(mutex);
      return FailedToSet(name);
    }
    Result<std::int32_t> outcome = UpdateLocked(name, fallback, change);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    return outcome;
  }

 private:
  Result<std::int32_t> UpdateLocked(std::string_view name, std::int32_t fallback,
                                    const std::function<std::int32_t(std::int32_t)>& change) {
    std::int32_t old = fallback;
    if (ValueExists(name)) {
      auto read = ReadInteger(name);
      if (!read) return read.error();
      old = *read;
    }
    const std::int32_t next = change(old);
    if (auto written = WriteInteger(name, next); !written) return written.error();
    return next;
  }

  HKEY key_;
};

}  // namespace

Result<std::unique_ptr<SettingsStore>> OpenUserSettings(std::string_view subKey) {
  // The registry calls take the path relative to the root, without the leading delimiter.
  std::string path(kSettingsKeyPath.substr(1));
  if (!subKey.empty()) path += "\\" + std::string(subKey);
  auto wide = Utf8ToWide(path);
  if (!wide) return Error{"Cannot open the key HKEY_CURRENT_USER\\" + path};
  HKEY key = nullptr;
  LONG status = ::RegCreateKeyExW(HKEY_CURRENT_USER, wide->c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return Error{"Cannot open the key HKEY_CURRENT_USER\\" + path};
  return std::unique_ptr<SettingsStore>(std::make_unique<RegistryStore>(key));
}

}  // namespace orv
