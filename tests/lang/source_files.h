#pragma once
// The language sources the libraries are made from, as the tests read them.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/string_source.h"

namespace orv::test {

inline std::string ReadLangFile(const std::string& name) {
  std::ifstream in(std::string(ORV_LANG_SOURCE_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline TextTable ReadTable(const std::string& language) {
  auto table = ParseTextSource(ReadLangFile(language + ".strings"));
  EXPECT_TRUE(table.ok()) << (table ? "" : table.error().message);
  return table ? *table : TextTable{};
}

}  // namespace orv::test
