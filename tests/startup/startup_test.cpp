#include "core/startup.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/posix/reg_file_store.h"
#include "core/setting_names.h"
#include "tests/startup/fake_language_library.h"
#include "tests/support/temp_folder.h"

namespace orv {
namespace {

using Message = std::pair<std::string, std::string>;  // caption, text

class FakePlatform : public PlatformServices {
 public:
  explicit FakePlatform(std::filesystem::path settingsFile)
      : settingsFile_(std::move(settingsFile)) {}

  Result<std::unique_ptr<SettingsStore>> OpenSettings() override {
    if (!settingsOpen) return Error{"no key"};
    return OpenSettingsFile(settingsFile_);
  }
  std::uint16_t UserDefaultLanguageId() override {
    ++languageQueries;
    return languageId;
  }
  Result<std::unique_ptr<LanguageLibrary>> LoadLanguageLibrary(std::string_view name) override {
    loaded.emplace_back(name);
    if (!libraries.contains(std::string(name))) return Error{"not found"};
    return std::unique_ptr<LanguageLibrary>(
        std::make_unique<testing::FakeLanguageLibrary>(std::string(name), &capacitySeen));
  }
  bool ClaimInstanceSlot(std::string_view title) override {
    claimedTitle = title;
    return !anotherCopy;
  }
  std::string DefaultApplicationTitle() override { return "OrvLoader"; }
  void ShowMessage(std::string_view caption, std::string_view text) override {
    messages.emplace_back(caption, text);
  }

  bool settingsOpen = true;
  std::uint16_t languageId = 0x0409;
  std::set<std::string> libraries{"english", "swedish"};
  bool anotherCopy = false;

  int languageQueries = 0;
  std::vector<std::string> loaded;
  std::vector<Message> messages;
  std::string claimedTitle;
  std::size_t capacitySeen = 0;

 private:
  std::filesystem::path settingsFile_;
};

class Startup : public ::testing::Test {
 protected:
  // Runs start-up and says whether the windows ran.
  bool Run() {
    windowsRan_ = false;
    EXPECT_EQ(
        RunStartup(platform_,
                   [this](StartupContext& c) {
                     windowsRan_ = true;
                     seenIndex_ = c.languageIndex;
                     seenTitle_ = c.applicationTitle;
                     seenLibrary_ =
                         static_cast<testing::FakeLanguageLibrary*>(c.language.get())->name();
                     EXPECT_TRUE(c.settings && c.settings->ValueExists(kSoftwareLanguageSelection));
                   }),
        0);
    return windowsRan_;
  }
  std::unique_ptr<SettingsStore> Store() { return std::move(OpenSettingsFile(file_)).value(); }

  testing::TempFolder temp_;
  std::filesystem::path file_ = temp_.path() / "OrvLoader.reg";
  FakePlatform platform_{file_};
  bool windowsRan_ = false;
  int seenIndex_ = -1;
  std::string seenTitle_;
  std::string seenLibrary_;
};

const Message kWarning{"OrvLoader", std::string(kUnsupportedLanguageText)};

TEST_F(Startup, ChoosesTheLanguageFromTheSettingOrTheUser) {
  struct Case {
    std::optional<std::int32_t> stored;  // nothing: first start
    std::uint16_t userLanguage;
    int index;
    bool warned;
  };
  const Case cases[] = {
      {std::nullopt, 0x0409, 0, false},  // English user
      {std::nullopt, 0x041D, 1, false},  // Swedish user
      {std::nullopt, 0x081D, 1, false},  // Swedish (Finland): only the primary language counts
      {std::nullopt, 0x0407, 0, true},   // German user: warned, then English
      {0, 0x0407, 0, true},              // warned again at every start
      {1, 0x041D, 0, false},
      {2, 0x0409, 1, false},
      {3, 0x041D, 1, false},   // out of range: automatic
      {-1, 0x0409, 0, false},  // out of range: automatic
      {100, 0x0407, 0, true},  // out of range: automatic
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "stored " << c.stored.value_or(-99) << " user " << c.userLanguage);
    std::filesystem::remove(file_);
    if (c.stored) {
      ASSERT_TRUE(Store()->WriteInteger(kSoftwareLanguageSelection, *c.stored).ok());
    }
    platform_.languageId = c.userLanguage;
    platform_.messages.clear();
    platform_.loaded.clear();

    ASSERT_TRUE(Run());
    EXPECT_EQ(seenIndex_, c.index);
    EXPECT_EQ(platform_.loaded,
              std::vector<std::string>{std::string(kLanguageTable[c.index].libraryName)});
    EXPECT_EQ(seenLibrary_, kLanguageTable[c.index].libraryName);
    EXPECT_EQ(platform_.messages,
              c.warned ? std::vector<Message>{kWarning} : std::vector<Message>{});
    EXPECT_EQ(seenTitle_, "Orvena Loader");
    EXPECT_EQ(platform_.claimedTitle, "Orvena Loader");
    // First start creates the setting as automatic; a stored value is kept.
    EXPECT_EQ(*Store()->ReadInteger(kSoftwareLanguageSelection), c.stored.value_or(0));
  }
}

TEST_F(Startup, ChosenLanguageDoesNotAskTheUsersLanguage) {
  ASSERT_TRUE(Store()->WriteInteger(kSoftwareLanguageSelection, 2).ok());
  platform_.languageId = 0x0407;
  ASSERT_TRUE(Run());
  EXPECT_EQ(platform_.languageQueries, 0);
  EXPECT_TRUE(platform_.messages.empty());
}

TEST_F(Startup, MissingLibraryEndsInEnglishAfterAnyWarning) {
  const Message missing{"OrvLoader", std::string(kMissingLanguageLibraryText)};

  platform_.languageId = 0x041D;
  platform_.libraries = {"english"};
  EXPECT_FALSE(Run());
  EXPECT_EQ(platform_.messages, std::vector<Message>{missing});

  platform_.messages.clear();
  platform_.languageId = 0x0407;
  platform_.libraries.clear();
  EXPECT_FALSE(Run());
  EXPECT_EQ(platform_.messages, (std::vector<Message>{kWarning, missing}));
  EXPECT_TRUE(platform_.claimedTitle.empty());  // ended before the instance test
}

TEST_F(Startup, SettingsThatCannotBeOpenedOrReadEndStartup) {
  platform_.settingsOpen = false;
  EXPECT_FALSE(Run());
  EXPECT_EQ(platform_.messages,
            (std::vector<Message>{{"OrvLoader", "Registry error, terminating!"}}));
  EXPECT_TRUE(platform_.loaded.empty());

  platform_.settingsOpen = true;
  platform_.messages.clear();
  ASSERT_TRUE(Store()->WriteString(kSoftwareLanguageSelection, "1").ok());
  EXPECT_FALSE(Run());
  EXPECT_EQ(
      platform_.messages,
      (std::vector<Message>{{"OrvLoader", "Invalid data type for 'SoftwareLanguageSelection'"}}));
  EXPECT_TRUE(platform_.loaded.empty());
}

TEST_F(Startup, SecondCopyIsRefusedInItsOwnLanguageWithoutATitle) {
  platform_.anotherCopy = true;
  platform_.languageId = 0x041D;
  EXPECT_FALSE(Run());
  EXPECT_EQ(platform_.messages, (std::vector<Message>{{"", "Orvena Loader är redan startat!"}}));
  EXPECT_EQ(platform_.capacitySeen, 64u);
  EXPECT_EQ(platform_.claimedTitle, "Orvena Loader");
}

TEST_F(Startup, ExceptionFromTheWindowsIsReportedAndStillReturnsZero) {
  EXPECT_EQ(RunStartup(platform_, [](StartupContext&) { throw std::runtime_error("bad window"); }),
            0);
  EXPECT_EQ(platform_.messages, (std::vector<Message>{{"Orvena Loader", "bad window"}}));
  platform_.messages.clear();
  EXPECT_EQ(RunStartup(platform_, [](StartupContext&) { throw 42; }), 0);
  EXPECT_EQ(platform_.messages, (std::vector<Message>{{"Orvena Loader", ""}}));
}

}  // namespace
}  // namespace orv
