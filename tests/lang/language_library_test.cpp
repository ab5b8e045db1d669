#include "core/language_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>

#include "core/utf16.h"
#include "tests/lang/source_files.h"

namespace orv {
namespace {

std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  const std::string exe(path, length > 0 ? static_cast<std::size_t>(length) : 0);
  return exe.substr(0, exe.find_last_of('/') + 1);
}

std::unique_ptr<LanguageLibrary> Load(const std::string& language) {
  auto loaded = LoadLanguageLibrary(LanguageLibraryFileName(language));
  EXPECT_TRUE(loaded.ok()) << (loaded ? "" : loaded.error().message);
  return loaded ? std::move(loaded).value() : nullptr;
}

// The test program sits in the build's program folder, next to the
// libraries; a bare file name must find them there (dlopen alone would not:
// its search has no program folder, and the working directory is elsewhere).
TEST(LanguageLibrary, LoadsByNameFromTheProgramFolderAndHoldsTheWholeTable) {
  ASSERT_NE(access((ProgramFolder() + "english.so").c_str(), F_OK), -1);
  for (const char* language : {"english", "swedish"}) {
    SCOPED_TRACE(language);
    auto library = Load(language);
    ASSERT_TRUE(library);
    // At every id's own capacity (Max + 1) the text is whole.
    const auto limits = ParseTextLimits(test::ReadLangFile("limits")).value();
    for (const auto& [id, text] : test::ReadTable(language))
      EXPECT_EQ(library->FetchText(id, limits.at(id).maxUnits + 1), text) << id;
  }
}

TEST(LanguageLibrary, FetchCutsToCapacityMinusOneUtf16Units) {
  auto swedish = Load("swedish");
  ASSERT_TRUE(swedish);
  ASSERT_EQ(swedish->FetchText(12), "&Hjälp");  // 'ä' is one unit but two UTF-8 bytes
  EXPECT_EQ(swedish->FetchText(12, 5), "&Hjä");
  EXPECT_EQ(swedish->FetchText(12, 4), "&Hj");
  EXPECT_EQ(swedish->FetchText(12, 1), "");
  EXPECT_EQ(swedish->FetchText(12, 0), "");
  // Text 1000 is fetched into 64 units; the translation must show whole.
  EXPECT_EQ(swedish->FetchText(1000, 64), test::ReadTable("swedish").at(1000));
  const std::string english1000 = Load("english")->FetchText(1000, 64);
  EXPECT_EQ(english1000, "Orvena Loader is already started!");
  EXPECT_EQ(Load("english")->FetchText(1000, 7), "Orvena");
}

TEST(LanguageLibrary, IdsWithoutTextGiveTheEmptyText) {
  for (const char* language : {"english", "swedish"}) {
    auto library = Load(language);
    ASSERT_TRUE(library);
    for (int id : {310, 0, 9, 13, 151, 999, 1001, 0xFFFF, -1, 0x10000, INT_MAX})
      EXPECT_EQ(library->FetchText(id), "") << language << " " << id;
  }
}

TEST(LanguageLibrary, StaysLoadedWhileTheObjectLives) {
  const std::string path = ProgramFolder() + "swedish.so";
  auto library = Load("swedish");
  ASSERT_TRUE(library);
  void* held = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(held, nullptr) << "not loaded while the object lives";
  dlclose(held);
  EXPECT_EQ(library->FetchText(11), "Avbryt");
  library.reset();
  EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded after release";
}

TEST(LanguageLibrary, FailsCleanlyForMissingOrForeignLibraries) {
  struct Case {
    std::string file;
    const char* expected;
  };
  const Case cases[] = {
      {"nosuch.so", "cannot load nosuch.so"},
      {"/nonexistent/folder/english.so", "cannot load /nonexistent/folder/english.so"},
      {std::string(ORV_FIXTURE_DIR) + "/not_a_language.so", "is not a language library"},
      // The header claims more than the symbol holds: refused, not read.
      {std::string(ORV_FIXTURE_DIR) + "/short_table.so", "size does not fit"},
  };
  for (const Case& c : cases) {
    auto loaded = LoadLanguageLibrary(c.file);
    ASSERT_FALSE(loaded.ok()) << c.file;
    EXPECT_NE(loaded.error().message.find(c.expected), std::string::npos) << loaded.error().message;
  }
}

TEST(LanguageLibrary, FileNamesFollowThePlatform) {
  EXPECT_EQ(LanguageLibraryFileName("english"), "english.so");
  EXPECT_EQ(LanguageLibraryFileName("swedish"), "swedish.so");
}

}  // namespace
}  // namespace orv
