#pragma once
// The loaded language library: every text the operator sees, by id.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace orv {

class LanguageLibrary {
 public:
  virtual ~LanguageLibrary() = default;
  // The text with this id as UTF-8, cut to capacity - 1 characters (the
  // buffer the caller would have held, terminator included); the empty text
  // for an id the library has no text for.
  virtual std::string FetchText(int id, std::size_t capacity = 256) const = 0;
};

// The platform's file name of a language library: "english" gives
// "english.dll" on Windows and "english.so" elsewhere.
std::string LanguageLibraryFileName(std::string_view baseName);

// Loads a language library by file name, no path: the program's own folder
// comes first, then the platform's normal library search.
Result<std::unique_ptr<LanguageLibrary>> LoadLanguageLibrary(std::string_view fileName);

}  // namespace orv
