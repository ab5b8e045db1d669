#pragma once
// Recording stand-ins for the layers under the windows. Each call lands in
// one shared log, so a test can read the order the window asked in.
#include <QFileInfo>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ui/firmware_link.h"
#include "ui/serial_link.h"
#include "ui/settings_link.h"

namespace orv::test {

using Log = std::vector<std::string>;

class RecordingSerial : public ui::SerialLink {
 public:
  explicit RecordingSerial(Log& log) : log_(log) {}
  void CreateWorker() override { log_.push_back("CreateWorker"), worker_ = true; }
  bool WorkerExists() const override { return worker_; }
  bool EnsurePortOpen(int port) override {
    log_.push_back("EnsurePortOpen " + std::to_string(port));
    open_ = open_ || usable;
    return open_;
  }
  void ClosePort() override { log_.push_back("ClosePort"), open_ = false; }
  bool PortOpen() const override { return open_; }
  void SetRts(bool on) override { log_.push_back(on ? "RTS on" : "RTS off"); }
  void SetDtr(bool on) override { log_.push_back(on ? "DTR on" : "DTR off"); }
  void ResumeWorker() override { log_.push_back("ResumeWorker"); }
  void StopWorker() override { log_.push_back("StopWorker"), worker_ = false; }
  void CloseHandle() override { log_.push_back("CloseHandle"), open_ = false; }
  std::vector<ui::PortEntry> ListPorts() const override { return ports; }

  bool usable = true;
  std::vector<ui::PortEntry> ports;

 private:
  Log& log_;
  bool worker_ = false;
  bool open_ = false;
};

// Files are "valid" by name: a path ending in delegate.bin or central.bin.
class RecordingFirmware : public ui::FirmwareLink {
 public:
  explicit RecordingFirmware(Log& log) : log_(log) {}
  bool ReadFirmwareFile(const QString& path) override {
    const QString name = QFileInfo(path).fileName();
    if (name == QStringLiteral("delegate.bin"))
      kind_ = ui::FirmwareKind::Delegate;
    else if (name == QStringLiteral("central.bin"))
      kind_ = ui::FirmwareKind::Central;
    else
      return false;
    version_ = 210;
    return true;
  }
  ui::FirmwareKind Kind() const override { return kind_; }
  std::uint16_t Version() const override { return version_; }
  void FreeImage() override { log_.push_back("FreeImage"); }
  void LoadBootLoaders() override { log_.push_back("LoadBootLoaders"); }
  void ReleaseBootLoaders() override { log_.push_back("ReleaseBootLoaders"); }
  const FirmwareSelection& Selection() const override { return selection_; }
  std::span<const std::uint8_t> BootLoaderImage(unsigned) const override { return {}; }

 private:
  Log& log_;
  ui::FirmwareKind kind_ = ui::FirmwareKind::None;
  FirmwareSelection selection_;
  std::uint16_t version_ = 0;
};

class RecordingSettings : public ui::SettingsLink {
 public:
  explicit RecordingSettings(Log& log) : log_(log) {}
  Result<void> LoadSettings() override { return log_.push_back("LoadSettings"), Result<void>{}; }
  std::int32_t PortNumber() const override { return port; }
  QString SourceFilePath() const override { return sourceFile; }
  std::int32_t ProcessorType() const override { return processor; }
  std::uint16_t LoaderSize() const override { return processor < 2 ? 256 : 512; }
  bool ProtectEeprom() const override { return processor % 2 == 1; }
  std::int32_t LoaderAdapterSelection() const override { return adapter; }
  std::int32_t LanguageSelection() const override { return language; }
  Result<void> WritePortNumber(std::int32_t v) override { return Write("ComPortUpd", port = v); }
  Result<void> WriteProcessorType(std::int32_t v) override {
    return Write("TargetProcessorType", processor = v);
  }
  Result<void> WriteLanguageSelection(std::int32_t v) override {
    return Write("SoftwareLanguageSelection", language = v);
  }
  Result<void> WriteLoaderAdapterSelection(std::int32_t v) override {
    return Write("LoaderAdapterSelection", adapter = v);
  }
  Result<void> WriteSourceFile(const QString& path) override {
    writes.push_back("SourceFile=" + path.toStdString());
    return {};
  }
  void SetSourceFilePath(const QString& path) override { sourceFile = path; }
  Result<std::int32_t> ReadAssistInfoCount() override { return assistCount; }
  Result<void> WriteAssistInfoCount(std::int32_t v) override {
    return Write("AssistModeInformationCounter", assistCount = v);
  }

  const ProgramSettings& Values() const override { return values_; }
  SettingsStore& Store() override { std::abort(); }

  std::int32_t port = 1, processor = 3, adapter = 2, language = 0, assistCount = 0;
  QString sourceFile;
  std::vector<std::string> writes;

 private:
  Result<void> Write(const std::string& name, std::int32_t value) {
    writes.push_back(name + "=" + std::to_string(value));
    return {};
  }
  Log& log_;
  ProgramSettings values_;
};

}  // namespace orv::test
