#include "core/language_table_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/lang/source_files.h"

namespace orv {
namespace {

using test::ReadLangFile;
using test::ReadTable;

TextLimits RealLimits() {
  auto limits = ParseTextLimits(ReadLangFile("limits"));
  EXPECT_TRUE(limits.ok()) << (limits ? "" : limits.error().message);
  return limits ? *limits : TextLimits{};
}

TEST(LanguageTables, SwedishPassesTheCheckAgainstEnglish) {
  const auto english = ReadTable("english");
  const auto swedish = ReadTable("swedish");
  ASSERT_FALSE(english.empty());
  const auto problems = CheckTranslation(english, swedish, RealLimits());
  for (const auto& problem : problems) ADD_FAILURE() << problem;
}

TEST(LanguageTables, EveryIdHasAMaxAndEveryMaxAnId) {
  const auto english = ReadTable("english");
  const auto limits = RealLimits();
  for (const auto& [id, limit] : limits) EXPECT_TRUE(english.contains(id)) << id;
  for (const auto& [id, text] : english) EXPECT_TRUE(limits.contains(id)) << id;
  EXPECT_FALSE(english.contains(310));  // fetched, but has no text
}

// 348 stands on 325's check box in the main window, so it shares 325's key
// and must keep clear of the keys beside it.
TEST(LanguageTables, ResetAndDeleteCaptionIsInTheMainWindowsKeyGroup) {
  const auto english = ReadTable("english");
  auto swedish = ReadTable("swedish");
  const auto limits = RealLimits();
  ASSERT_EQ(limits.at(348).keyGroup, limits.at(325).keyGroup);
  swedish[348] = "&Nollställ parametrar och\r\nradera delegatfirmwaren";  // 352 has "&Nytt"
  const auto problems = CheckTranslation(english, swedish, limits);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("348"), std::string::npos) << problems[0];
}

// What the program does with particular texts must hold in every language.
TEST(LanguageTables, TextsTheProgramTakesApartOrFormats) {
  for (const char* language : {"english", "swedish"}) {
    SCOPED_TRACE(language);
    const auto table = ReadTable(language);
    // 328: exactly two target choices.
    const std::string& choices = table.at(328);
    ASSERT_EQ(std::count(choices.begin(), choices.end(), ','), 1);
    EXPECT_FALSE(choices.starts_with(',') || choices.ends_with(','));
    // 281: a file-dialog filter, description|pattern.
    const std::string& filter = table.at(281);
    EXPECT_EQ(std::count(filter.begin(), filter.end(), '|'), 1);
    EXPECT_TRUE(filter.ends_with("|*.BIN"));
    // 348: the two-line check box caption.
    EXPECT_EQ(table.at(348).find("\r\n"), table.at(348).rfind("\r\n"));
    EXPECT_NE(table.at(348).find("\r\n"), std::string::npos);
    // 332 formatted with 45 shows 45 and a percent sign; 333 is shown as it stands.
    char shown[256];
    std::snprintf(shown, sizeof shown, table.at(332).c_str(), 45u);
    EXPECT_TRUE(std::string(shown).starts_with("45")) << shown;
    EXPECT_NE(std::string(shown).find('%'), std::string::npos) << shown;
    EXPECT_EQ(std::string(shown).find("%%"), std::string::npos) << shown;
    EXPECT_NE(table.at(333).find("100"), std::string::npos);
  }
}

TEST(Placeholders, FindsConversionsButNotAPlainPercent) {
  EXPECT_EQ(Placeholders("%u%% done"), (std::vector<std::string>{"%u", "%%"}));
  EXPECT_EQ(Placeholders("version %3.2f, file %3.2f"),
            (std::vector<std::string>{"%3.2f", "%3.2f"}));
  EXPECT_EQ(Placeholders("number %08lu"), (std::vector<std::string>{"%08lu"}));
  EXPECT_TRUE(Placeholders("100% done").empty());
  EXPECT_TRUE(Placeholders("100 % klart").empty());
}

TEST(AccessKey, SkipsDoubledAmpersandAndFoldsCase) {
  EXPECT_EQ(AccessKey("S&ource file..."), "o");
  EXPECT_EQ(AccessKey("Salt && &Peppar"), "p");
  EXPECT_EQ(AccessKey("&Återställ"), "å");
  EXPECT_EQ(AccessKey("No key"), "");
}

// Each case spoils a small translation in one way and names what the check
// must say about it.
TEST(CheckTranslation, ReportsEachKindOfFault) {
  const TextTable reference = {{1, "&File"},          {2, "&Help"}, {3, "%u%% done"},
                               {4, "%3.2f or %08lu"}, {5, "Plain"}, {6, "&Advice"},
                               {7, "&About"}};
  const TextLimits limits = {{1, {8, "menu"}}, {2, {8, "menu"}},  {3, {20, ""}},    {4, {20, ""}},
                             {5, {5, ""}},     {6, {10, "help"}}, {7, {10, "help"}}};
  const TextTable good = {{1, "&Arkiv"}, {2, "&Hjälp"}, {3, "%u %% klart"}, {4, "%3.2f el %08lu"},
                          {5, "Enkel"},  {6, "&Råd"},   {7, "&Om"}};
  ASSERT_TRUE(CheckTranslation(reference, good, limits).empty());

  struct Case {
    const char* what;
    int id;
    const char* text;  // nullptr removes the id
    const char* expected;
  };
  const Case cases[] = {
      {"missing id", 5, nullptr, "id 5 is missing"},
      {"exactly at the Max", 5, "Enkla", nullptr},
      {"one unit too many", 5, "Enkelt", "id 5 has 6 characters, more than its Max 5"},
      {"placeholders swapped", 4, "%08lu el %3.2f", "id 4 has placeholders %08lu %3.2f"},
      {"literal percent lost", 3, "%u klart", "id 3 has placeholders %u where"},
      {"access key lost", 1, "Arkiv", "id 1 has lost its access key"},
      {"access key added", 5, "&Enk", "id 5 has an access key the reference has not"},
      {"keys clash in a menu", 2, "&Arkiv2", "ids 1 and 2 share the access key 'a' in group menu"},
      {"clash the reference has too", 7, "&Rum", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextTable spoiled = good;
    if (c.text)
      spoiled[c.id] = c.text;
    else
      spoiled.erase(c.id);
    const auto problems = CheckTranslation(reference, spoiled, limits);
    if (!c.expected) {
      EXPECT_TRUE(problems.empty()) << problems.front();
      continue;
    }
    ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? "" : problems.back());
    EXPECT_NE(problems[0].find(c.expected), std::string::npos) << problems[0];
  }
  // Multi-byte characters count once: five å fit a Max of 5.
  TextTable swedishLetters = good;
  swedishLetters[5] = "ååååå";
  EXPECT_TRUE(CheckTranslation(reference, swedishLetters, limits).empty());

  TextTable extra = good;
  extra[9] = "Extra";
  const auto problems = CheckTranslation(reference, extra, limits);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "id 9 is not in the reference");
  EXPECT_EQ(problems[1], "translation id 9 has no Max");
}

}  // namespace
}  // namespace orv
