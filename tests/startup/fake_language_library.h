#pragma once
#include <map>
#include <string>

#include "core/language_library.h"

namespace orv::testing {

// Text 1000 in the library's language, cut to the capacity asked for, which it records.
class FakeLanguageLibrary : public LanguageLibrary {
 public:
  FakeLanguageLibrary(std::string name, std::size_t* capacitySeen = nullptr)
      : name_(std::move(name)), capacitySeen_(capacitySeen) {}
  std::string FetchText(int id, std::size_t capacity) const override {
    if (capacitySeen_) *capacitySeen_ = capacity;
    if (id != 1000) return "";
    std::string text = name_ == "swedish" ? "Orvena Loader är redan startat!"
                                          : "Orvena Loader is already started!";
    return capacity == 0 ? "" : text.substr(0, capacity - 1);
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::size_t* capacitySeen_;
};

}  // namespace orv::testing
