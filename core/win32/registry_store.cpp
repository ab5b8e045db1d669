// The settings store on Windows: one key under HKEY_CURRENT_USER.
#include <windows.h>

#include <algorithm>
#include <cstring>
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
// Where the mutex's holder leaves its name for the copies that wait.
constexpr wchar_t kHolderNoteName[] = L"Local\\Orvena OrvLoader settings holder";
constexpr DWORD kHolderNoteBytes = 256;
// An update holds the mutex for a read and a write: milliseconds.
constexpr Clock::Instant kLockLook = std::chrono::milliseconds{2};

// This process as a waiting copy reads it: "orvload (process 4711)".
std::string ThisProcess() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring_view name(path, length);
  if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos)
    name.remove_prefix(slash + 1);
  if (name.size() > 4 && _wcsicmp(name.data() + name.size() - 4, L".exe") == 0)
    name.remove_suffix(4);
  std::string program = WideToUtf8(name);
  if (program.empty()) program = "a program";
  return program + " (process " + std::to_string(::GetCurrentProcessId()) + ")";
}

// The note is shared memory of the logon session: it lives while any copy
// has it open, and the holder of the mutex alone writes it.
class HolderNote {
 public:
  HolderNote()
      : mapping_(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      kHolderNoteBytes, kHolderNoteName)) {}
  ~HolderNote() {
    if (mapping_) ::CloseHandle(mapping_);
  }
  HolderNote(const HolderNote&) = delete;
  HolderNote& operator=(const HolderNote&) = delete;

  void Write(const std::string& text) {
    char* view = View();
    if (!view) return;
    const std::size_t n = std::min<std::size_t>(text.size(), kHolderNoteBytes - 1);
    std::memcpy(view, text.data(), n);
    view[n] = '\0';
    ::UnmapViewOfFile(view);
  }
  std::string Read() {
    char* view = View();
    if (!view) return {};
    std::string text(view, strnlen(view, kHolderNoteBytes));
    ::UnmapViewOfFile(view);
    return text;
  }

 private:
  char* View() {
    if (!mapping_) return nullptr;
    return static_cast<char*>(::MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, kHolderNoteBytes));
  }
  HANDLE mapping_;
};

class RegistryStore final : public SettingsStore {
 public:
  RegistryStore(HKEY key, SettingsLockWait wait) : key_(key), wait_(wait) {}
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
    HolderNote note;
    Clock& clock = wait_.clock ? *wait_.clock : SteadyClock();
    const Clock::Instant deadline = clock.Now() + wait_.limit;
    for (;;) {
      // An abandoned mutex (its holder died) is still ours now.
      const DWORD waited = ::WaitForSingleObject(mutex, 0);
      if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) break;
      if (waited != WAIT_TIMEOUT || clock.Now() >= deadline) {
        ::CloseHandle(mutex);
        if (waited != WAIT_TIMEOUT) return FailedToSet(name);
        return HeldByAnotherCopy(note.Read(), wait_.limit);
      }
      clock.SleepFor(kLockLook);
    }
    note.Write(ThisProcess());
    Result<std::int32_t> outcome = UpdateLocked(name, fallback, change);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    return outcome;
  }

 private:
  Result<std::int32_t> UpdateLocked(std::string_view name, std::int32_t fallback,
                                    const std::function<std::int32_t(std::int32_t)>& change) {
    std::int32_t old = fallback;
    const bool exists = ValueExists(name);
    if (exists) {
      auto read = ReadInteger(name);
      if (!read) return read.error();
      old = *read;
    }
    const std::int32_t next = change(old);
    if (exists && next == old) return next;
    if (auto written = WriteInteger(name, next); !written) return written.error();
    return next;
  }

  HKEY key_;
  SettingsLockWait wait_;
};

}  // namespace

Result<std::unique_ptr<SettingsStore>> OpenUserSettings(std::string_view subKey,
                                                        SettingsLockWait wait) {
  // The registry calls take the path relative to the root, without the leading delimiter.
  std::string path(kSettingsKeyPath.substr(1));
  if (!subKey.empty()) path += "\\" + std::string(subKey);
  auto wide = Utf8ToWide(path);
  if (!wide) return Error{"Cannot open the key HKEY_CURRENT_USER\\" + path};
  HKEY key = nullptr;
  LONG status = ::RegCreateKeyExW(HKEY_CURRENT_USER, wide->c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return Error{"Cannot open the key HKEY_CURRENT_USER\\" + path};
  return std::unique_ptr<SettingsStore>(std::make_unique<RegistryStore>(key, wait));
}

}  // namespace orv
