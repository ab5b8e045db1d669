// Language libraries as resource-only DLLs with a STRINGTABLE, read with the
// string-resource call.
#include "core/language_library.h"

#include <windows.h>

#include "core/utf16.h"

namespace orv {
namespace {

class ResourceLibrary : public LanguageLibrary {
 public:
  explicit ResourceLibrary(HMODULE module) : module_(module) {}
  ~ResourceLibrary() override { FreeLibrary(module_); }
  ResourceLibrary(const ResourceLibrary&) = delete;
  ResourceLibrary& operator=(const ResourceLibrary&) = delete;

  std::string FetchText(int id, std::size_t capacity) const override {
    if (id < 0 || id > 0xFFFF) return {};
    // With a zero buffer size LoadStringW hands back a pointer into the
    // resource and its length, so the cut below matches the data-symbol
    // reader exactly, surrogate pairs included.
    const wchar_t* text = nullptr;
    const int length =
        LoadStringW(module_, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || !text) return {};
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text),
                                    static_cast<std::size_t>(length));
    return Utf16ToUtf8(CutToCapacity(units, capacity));
  }

 private:
  HMODULE module_;
};

std::wstring Widen(std::string_view utf8) {
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
  return wide;
}

}  // namespace

std::string LanguageLibraryFileName(std::string_view baseName) {
  return std::string(baseName) + ".dll";
}

Result<std::unique_ptr<LanguageLibrary>> LoadLanguageLibrary(std::string_view fileName) {
  // A name without a path takes Windows' normal search, which begins in the
  // program's own folder.
  const HMODULE module = LoadLibraryW(Widen(fileName).c_str());
  if (!module)
    return Error{"cannot load " + std::string(fileName) + ": error " +
                 std::to_string(GetLastError())};
  return std::unique_ptr<LanguageLibrary>(new ResourceLibrary(module));
}

}  // namespace orv
