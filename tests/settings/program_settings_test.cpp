#include "core/program_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "core/posix/reg_file_store.h"
#include "core/setting_names.h"
#include "tests/support/temp_folder.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

class LoadSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    fs::remove(file_, ec);
    auto opened = OpenSettingsFile(file_);
    ASSERT_TRUE(opened.ok());
    store_ = std::move(opened).value();
  }
  ProgramSettings Load() {
    auto loaded = LoadSettings(*store_);
    EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().message);
    return loaded.ok() ? *loaded : ProgramSettings{};
  }
  std::optional<std::int32_t> Integer(std::string_view name) {
    if (!store_->ValueExists(name)) return std::nullopt;
    return *store_->ReadInteger(name);
  }

  testing::TempFolder temp_;
  fs::path file_ = temp_.path() / "Orvena" / "OrvLoader.reg";
  std::unique_ptr<SettingsStore> store_;
};

TEST_F(LoadSettingsTest, FirstStartCreatesEveryDefault) {
  ProgramSettings s = Load();
  EXPECT_EQ(s.portNumber, 1);
  EXPECT_EQ(s.sourceFilePath, "");
  EXPECT_EQ(s.processorType, static_cast<std::int32_t>(Processor::kE1));
  EXPECT_EQ(s.loaderSize, 512);
  EXPECT_TRUE(s.protectEeprom);
  EXPECT_EQ(s.loaderAdapterSelection, kLoaderAdapterAsk);

  EXPECT_EQ(*store_->ReadString(kSettingNames.comPort), "COM1");
  EXPECT_EQ(Integer(kSettingNames.comPortUpd), 1);
  EXPECT_EQ(*store_->ReadString(kSettingNames.sourceFile), "");
  EXPECT_EQ(Integer(kSettingNames.targetProcessorType), 3);
  EXPECT_EQ(Integer(kSettingNames.loaderAdapterSelection), 2);
  EXPECT_TRUE(s.verifyAfterLoad);
  EXPECT_EQ(Integer(kSettingNames.verifyAfterLoad), 1);
  EXPECT_FALSE(s.backupBeforeLoad);
  EXPECT_EQ(Integer(kSettingNames.backupBeforeLoad), 0);
  // Read by their own users, not at load.
  EXPECT_FALSE(store_->ValueExists(kSettingNames.assistModeInformationCounter));
  EXPECT_FALSE(store_->ValueExists(kSettingNames.delegateSerial));
  EXPECT_FALSE(store_->ValueExists(kSettingNames.centralSerial));
}

TEST_F(LoadSettingsTest, VerifyAfterLoadIsOffOnlyAtZero) {
  for (const auto& [stored, verify] :
       {std::pair{0, false}, std::pair{1, true}, std::pair{7, true}}) {
    ASSERT_TRUE(store_->WriteInteger(kSettingNames.verifyAfterLoad, stored).ok());
    EXPECT_EQ(Load().verifyAfterLoad, verify) << stored;
    EXPECT_EQ(Integer(kSettingNames.verifyAfterLoad), stored);  // read, never rewritten
  }
}

TEST_F(LoadSettingsTest, OlderPortTextGivesThePortNumberOnce) {
  struct Case {
    const char* comPort;
    std::int32_t port;
  };
  // Only the fourth character counts; too short or not 1 to 9 gives port 1.
  const Case cases[] = {{"COM3", 3}, {"COM7", 7}, {"COM12", 1}, {"COM9x", 9}, {"COM", 1},
                        {"CO", 1},   {"", 1},     {"COM0", 1},  {"COMx", 1},  {"COM-", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comPort);
    SetUp();  // a fresh settings file for each case
    ASSERT_TRUE(store_->WriteString(kSettingNames.comPort, c.comPort).ok());
    EXPECT_EQ(Load().portNumber, c.port);
    EXPECT_EQ(Integer(kSettingNames.comPortUpd), c.port);
    EXPECT_EQ(*store_->ReadString(kSettingNames.comPort), c.comPort);
  }
  // Once the number exists the text no longer matters.
  ASSERT_TRUE(store_->WriteString(kSettingNames.comPort, "COM5").ok());
  ASSERT_TRUE(store_->WriteInteger(kSettingNames.comPortUpd, 12).ok());
  EXPECT_EQ(Load().portNumber, 12);
  EXPECT_EQ(Integer(kSettingNames.comPortUpd), 12);
}

TEST_F(LoadSettingsTest, SourceFileIsResetOnlyWhenItsFolderIsGone) {
  const fs::path folder = temp_.path() / "firmware";
  fs::create_directories(folder);
  fs::create_directory_symlink(folder, temp_.path() / "link");
  const fs::path deletedFolder = temp_.path() / "gone";
  struct Case {
    std::string stored;
    std::string kept;  // "" when reset
  };
  const Case cases[] = {
      {(folder / "deleted.s19").string(), (folder / "deleted.s19").string()},
      {(temp_.path() / "link" / "unit.s19").string(),
       (temp_.path() / "link" / "unit.s19").string()},
      {(deletedFolder / "unit.s19").string(), ""},
      {"unit.s19", ""},  // no folder part at all
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(store_->WriteString(kSettingNames.sourceFile, c.stored).ok());
    EXPECT_EQ(Load().sourceFilePath, c.kept);
    EXPECT_EQ(*store_->ReadString(kSettingNames.sourceFile), c.kept);
  }
}

TEST_F(LoadSettingsTest, ProcessorTypeSetsLoaderSizeAndProtection) {
  struct Case {
    std::int32_t stored;
    std::int32_t type;
    std::uint16_t loaderSize;
    bool protect;
  };
  // An unknown type loads as the default E1, and the store keeps what it holds.
  const Case cases[] = {{0, 0, 256, false}, {1, 1, 256, true}, {2, 2, 512, false},
                        {3, 3, 512, true},  {4, 3, 512, true}, {-1, 3, 512, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(store_->WriteInteger(kSettingNames.targetProcessorType, c.stored).ok());
    ProgramSettings s = Load();
    EXPECT_EQ(s.processorType, c.type);
    EXPECT_EQ(s.loaderSize, c.loaderSize);
    EXPECT_EQ(s.protectEeprom, c.protect);
    EXPECT_EQ(Integer(kSettingNames.targetProcessorType), c.stored);
  }
}

TEST(ApplyProcessorType, UnknownTypeLeavesTheOldSettings) {
  ProgramSettings s;
  ApplyProcessorType(s, 9);
  EXPECT_EQ(s.loaderSize, 0);
  EXPECT_FALSE(s.protectEeprom);
  ApplyProcessorType(s, static_cast<std::int32_t>(Processor::kA1));
  ApplyProcessorType(s, 4);
  EXPECT_EQ(s.loaderSize, 256);
  EXPECT_TRUE(s.protectEeprom);
}

TEST_F(LoadSettingsTest, WrongTypedValueStopsTheLoad) {
  ASSERT_TRUE(store_->WriteString(kSettingNames.comPortUpd, "3").ok());
  auto loaded = LoadSettings(*store_);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message, "Invalid data type for 'ComPortUpd'");
}

}  // namespace
}  // namespace orv
