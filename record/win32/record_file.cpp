#include "record/record_file.h"

#include <shlobj.h>
#include <windows.h>

#include <string>

namespace orv {

std::tm LocalTime(std::time_t moment) {
  std::tm local{};
  localtime_s(&local, &moment);
  return local;
}

Result<std::filesystem::path> DefaultRecordFile() {
  // The settings live in the registry; the record goes to the roaming
  // application data of the same user, under the same company folder.
  PWSTR folder = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder))) {
    CoTaskMemFree(folder);
    return Error{"cannot find the application data folder"};
  }
  std::filesystem::path path(folder);
  CoTaskMemFree(folder);
  return path / L"Orvena" / L"loads.jsonl";
}

Result<void> AppendRecordLine(const std::filesystem::path& file, std::string_view line) {
  std::error_code ignored;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ignored);
  // FILE_APPEND_DATA alone: every write goes to the end of the file in one step.
  HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Error{"cannot open '" + file.string() + "': error " + std::to_string(GetLastError())};
  }
  DWORD written = 0;
  const BOOL ok =
      WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!ok || written != line.size()) {
    return Error{"cannot append to '" + file.string() + "': error " + std::to_string(error)};
  }
  return {};
}

}  // namespace orv
