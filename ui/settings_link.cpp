#include "ui/settings_link.h"

#include "core/setting_names.h"

namespace orv::ui {

namespace {

class StoreSettingsLink : public SettingsLink {
 public:
  StoreSettingsLink(SettingsStore& store, std::int32_t languageSelection)
      : store_(store), languageSelection_(languageSelection) {}

  Result<void> LoadSettings() override {
    auto loaded = orv::LoadSettings(store_);
    if (!loaded) return loaded.error();
    values_ = std::move(loaded).value();
    return {};
  }

  std::int32_t PortNumber() const override { return values_.portNumber; }
  QString SourceFilePath() const override { return QString::fromStdString(values_.sourceFilePath); }
  std::int32_t ProcessorType() const override { return values_.processorType; }
  std::uint16_t LoaderSize() const override { return values_.loaderSize; }
  bool ProtectEeprom() const override { return values_.protectEeprom; }
  std::int32_t LoaderAdapterSelection() const override { return values_.loaderAdapterSelection; }
  std::int32_t LanguageSelection() const override { return languageSelection_; }
  bool VerifyAfterLoad() const override { return values_.verifyAfterLoad; }
  bool BackupBeforeLoad() const override { return values_.backupBeforeLoad; }

  Result<void> WritePortNumber(std::int32_t port) override {
    values_.portNumber = port;
    return store_.WriteInteger(kSettingNames.comPortUpd, port);
  }
  Result<void> WriteProcessorType(std::int32_t type) override {
    values_.processorType = type;
    ApplyProcessorType(values_, type);
    return store_.WriteInteger(kSettingNames.targetProcessorType, type);
  }
  Result<void> WriteLanguageSelection(std::int32_t selection) override {
    languageSelection_ = selection;
    return store_.WriteInteger(kSoftwareLanguageSelection, selection);
  }
  Result<void> WriteLoaderAdapterSelection(std::int32_t selection) override {
    values_.loaderAdapterSelection = selection;
    return store_.WriteInteger(kSettingNames.loaderAdapterSelection, selection);
  }
  Result<void> WriteVerifyAfterLoad(bool verify) override {
    values_.verifyAfterLoad = verify;
    return store_.WriteInteger(kSettingNames.verifyAfterLoad, verify ? 1 : 0);
  }
  Result<void> WriteBackupBeforeLoad(bool backup) override {
    values_.backupBeforeLoad = backup;
    return store_.WriteInteger(kSettingNames.backupBeforeLoad, backup ? 1 : 0);
  }
  Result<void> WriteSourceFile(const QString& path) override {
    return store_.WriteString(kSettingNames.sourceFile, path.toStdString());
  }
  void SetSourceFilePath(const QString& path) override {
    values_.sourceFilePath = path.toStdString();
  }

  Result<std::int32_t> ReadAssistInfoCount() override {
    return store_.ReadIntegerOrCreate(kSettingNames.assistModeInformationCounter, 0);
  }
  Result<void> WriteAssistInfoCount(std::int32_t count) override {
    return store_.WriteInteger(kSettingNames.assistModeInformationCounter, count);
  }

  const ProgramSettings& Values() const override { return values_; }
  SettingsStore& Store() override { return store_; }

 private:
  SettingsStore& store_;
  std::int32_t languageSelection_;
  ProgramSettings values_;
};

}  // namespace

std::unique_ptr<SettingsLink> MakeSettingsLink(SettingsStore& store,
                                               std::int32_t languageSelection) {
  return std::make_unique<StoreSettingsLink>(store, languageSelection);
}

}  // namespace orv::ui
