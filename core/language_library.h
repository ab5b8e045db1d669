#pragma once
// The loaded language library: every text the operator sees, by id.
#include <cstddef>
#include <string>

namespace orv {

class LanguageLibrary {
 public:
  virtual ~LanguageLibrary() = default;
  // The text with this id as UTF-8, cut to capacity - 1 characters (the
  // buffer the caller would have held, terminator included); the empty text
  // for an id the library has no text for.
  virtual std::string FetchText(int id, std::size_t capacity = 256) const = 0;
};

}  // namespace orv
