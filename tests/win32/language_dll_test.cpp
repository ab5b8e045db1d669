// english.dll and swedish.dll, loaded by name as the program loads them and
// read with LoadStringW, against the text sources the Linux tables are made
// from.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/language_library.h"
#include "core/string_source.h"

namespace orv {
namespace {

constexpr std::size_t kWholeText = 0x10000;

TextTable SourceTable(const std::string& language) {
  std::ifstream in(std::string(ORV_LANG_SOURCE_DIR) + "/" + language + ".strings",
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto table = ParseTextSource(text.str());
  EXPECT_TRUE(table.ok()) << (table.ok() ? "" : table.error().message);
  return table.ok() ? *table : TextTable{};
}

class LanguageDll : public ::testing::TestWithParam<const char*> {};

TEST_P(LanguageDll, EveryIdHoldsTheTextOfItsSource) {
  const TextTable expected = SourceTable(GetParam());
  ASSERT_FALSE(expected.empty());
  auto library = LoadLanguageLibrary(LanguageLibraryFileName(GetParam()));
  ASSERT_TRUE(library.ok()) << library.error().message;
  int compared = 0;
  for (int id = 0; id <= kLargestTextId; ++id) {
    auto found = expected.find(id);
    const std::string want = found == expected.end() ? std::string() : found->second;
    const std::string got = (*library)->FetchText(id, kWholeText);
    EXPECT_EQ(got, want) << "text " << id;
    if (!want.empty()) ++compared;
  }
  EXPECT_EQ(compared, static_cast<int>(expected.size()));
}

TEST_P(LanguageDll, LongTextIsCutToTheCallersBuffer) {
  const TextTable expected = SourceTable(GetParam());
  ASSERT_FALSE(expected.empty());
  auto library = LoadLanguageLibrary(LanguageLibraryFileName(GetParam()));
  ASSERT_TRUE(library.ok()) << library.error().message;
  // The longest ASCII text, fetched into a buffer one short of it: the last
  // character is lost to the terminator.
  const std::string* longest = nullptr;
  int longestId = 0;
  for (const auto& [id, text] : expected) {
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    if (ascii && (!longest || text.size() > longest->size())) {
      longest = &text;
      longestId = id;
    }
  }
  ASSERT_TRUE(longest != nullptr && longest->size() > 2);
  EXPECT_EQ((*library)->FetchText(longestId, longest->size()),
            longest->substr(0, longest->size() - 1));
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageDll, ::testing::Values("english", "swedish"));

TEST(LanguageDllLoading, MissingLibraryIsReported) {
  auto library = LoadLanguageLibrary(LanguageLibraryFileName("klingon"));
  EXPECT_FALSE(library.ok());
}

}  // namespace
}  // namespace orv
