#pragma once
// The window's view of the settings: the values the main window takes over at
// start and the writes the dialogs and handlers make, met in one place
// (MakeSettingsLink). A failed read or write comes back as the store's error
// for the caller to report.
#include <QString>
#include <cstdint>
#include <memory>

#include "core/program_settings.h"
#include "core/result.h"
#include "core/settings_store.h"

namespace orv::ui {

class SettingsLink {
 public:
  virtual ~SettingsLink() = default;

  virtual Result<void> LoadSettings() = 0;

  virtual std::int32_t PortNumber() const = 0;
  virtual QString SourceFilePath() const = 0;
  virtual std::int32_t ProcessorType() const = 0;
  virtual std::uint16_t LoaderSize() const = 0;
  virtual bool ProtectEeprom() const = 0;
  virtual std::int32_t LoaderAdapterSelection() const = 0;
  virtual std::int32_t LanguageSelection() const = 0;
  virtual bool VerifyAfterLoad() const = 0;
  virtual bool BackupBeforeLoad() const = 0;

  virtual Result<void> WritePortNumber(std::int32_t port) = 0;
  // Applies the processor at once (LoaderSize, ProtectEeprom), then writes it.
  virtual Result<void> WriteProcessorType(std::int32_t type) = 0;
  virtual Result<void> WriteLanguageSelection(std::int32_t selection) = 0;
  virtual Result<void> WriteLoaderAdapterSelection(std::int32_t selection) = 0;
  virtual Result<void> WriteVerifyAfterLoad(bool verify) = 0;
  virtual Result<void> WriteBackupBeforeLoad(bool backup) = 0;
  virtual Result<void> WriteSourceFile(const QString& path) = 0;
  virtual void SetSourceFilePath(const QString& path) = 0;

  virtual Result<std::int32_t> ReadAssistInfoCount() = 0;
  virtual Result<void> WriteAssistInfoCount(std::int32_t count) = 0;

  // For the load sequences: the values taken over and the open store.
  virtual const ProgramSettings& Values() const = 0;
  virtual SettingsStore& Store() = 0;
};

// Over the open store; languageSelection is the value start-up read.
std::unique_ptr<SettingsLink> MakeSettingsLink(SettingsStore& store,
                                               std::int32_t languageSelection);

}  // namespace orv::ui
