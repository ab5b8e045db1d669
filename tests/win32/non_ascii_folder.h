#pragma once
// A folder under the temporary folder whose names need more than the ANSI
// code page: "ö" and "ä" fit code page 1252, "Ł" does not.
#include <windows.h>

#include <string>
#include <vector>

#include "core/win32/wide_text.h"

namespace orv::test {

class NonAsciiFolder {
 public:
  explicit NonAsciiFolder(const std::wstring& leaf) {
    wchar_t temp[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    base_ = std::wstring(temp, length) + L"Bj\u00F6rn " + std::to_wstring(GetCurrentProcessId());
    path_ = base_ + L"\\H\u00E4mtade filer \u0141\u00F3d\u017A " + leaf;
    CreateDirectoryW(base_.c_str(), nullptr);
    created_ = CreateDirectoryW(path_.c_str(), nullptr) != 0;
  }
  ~NonAsciiFolder() {
    for (const std::wstring& file : files_) DeleteFileW(file.c_str());
    RemoveDirectoryW(path_.c_str());
    RemoveDirectoryW(base_.c_str());
  }
  bool created() const { return created_; }
  // A file in the folder, removed with it.
  std::wstring File(const std::wstring& name) {
    files_.push_back(path_ + L"\\" + name);
    return files_.back();
  }
  static bool Exists(const std::wstring& file) {
    return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

 private:
  std::wstring base_;
  std::wstring path_;
  std::vector<std::wstring> files_;
  bool created_ = false;
};

}  // namespace orv::test
