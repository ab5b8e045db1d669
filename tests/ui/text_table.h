#pragma once
// A language library over a small table, for windows whose texts the test
// wants to name exactly.
#include <map>
#include <string>

#include "core/language_library.h"

namespace orv::test {

class TextTable : public LanguageLibrary {
 public:
  explicit TextTable(std::map<int, std::string> texts) : texts_(std::move(texts)) {}
  std::string FetchText(int id, std::size_t capacity) const override {
    auto it = texts_.find(id);
    if (it == texts_.end() || capacity == 0) return {};
    return it->second.substr(0, capacity - 1);
  }

 private:
  std::map<int, std::string> texts_;
};

}  // namespace orv::test
