#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "core/version_info.h"

namespace orv {
namespace {

std::string ToUtf8(const wchar_t* text) {
  int wideLength = static_cast<int>(std::wcslen(text));
  if (wideLength == 0) return {};
  int length = WideCharToMultiByte(CP_UTF8, 0, text, wideLength, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, wideLength, out.data(), length, nullptr, nullptr);
  return out;
}

std::wstring RunningProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut off: try a larger buffer
  }
}

}  // namespace

VersionInfo ReadVersionInfo() {
  VersionInfo info;
  std::wstring path = RunningProgramPath();
  if (path.empty()) return info;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return info;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return info;

  // The string entries sit in a table named after the first language and
  // code page the resource declares.
  WORD language = 0x0409, codePage = 1200;
  void* translation = nullptr;
  UINT translationBytes = 0;
  if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translation,
                     &translationBytes) &&
      translationBytes >= 2 * sizeof(WORD)) {
    language = static_cast<const WORD*>(translation)[0];
    codePage = static_cast<const WORD*>(translation)[1];
  }
  auto entry = [&](const wchar_t* name) -> std::string {
    wchar_t query[64];
    std::swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\%ls", language, codePage, name);
    void* value = nullptr;
    UINT characters = 0;
    if (!VerQueryValueW(block.data(), query, &value, &characters) || characters == 0) return {};
    return ToUtf8(static_cast<const wchar_t*>(value));
  };
  info.fileVersion = entry(L"FileVersion");
  info.productVersion = entry(L"ProductVersion");
  info.productName = entry(L"ProductName");
  info.companyName = entry(L"CompanyName");
  info.fileDescription = entry(L"FileDescription");
  info.legalCopyright = entry(L"LegalCopyright");
  return info;
}

}  // namespace orv
