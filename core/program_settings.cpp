#include "core/program_settings.h"

#include <filesystem>
#include <system_error>

#include "core/setting_names.h"

namespace orv {
namespace {

#ifdef _WIN32
constexpr std::string_view kPathDelimiters = "\\/:";
#else
constexpr std::string_view kPathDelimiters = "/";
#endif

// Everything up to and including the last path delimiter; "" when there is none.
std::string_view DirectoryPart(std::string_view path) {
  std::size_t last = path.find_last_of(kPathDelimiters);
  return last == std::string_view::npos ? std::string_view{} : path.substr(0, last + 1);
}

bool IsExistingDirectory(std::string_view dir) {
  if (dir.empty()) return false;
  std::u8string utf8(dir.begin(), dir.end());
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(utf8), ec);
}

}  // namespace

void ApplyProcessorType(ProgramSettings& settings, std::int32_t processorType) {
  const auto processor = ProcessorOfType(processorType);
  if (!processor) return;
  settings.loaderSize = FactsOf(*processor).ramBytes;
  settings.protectEeprom = FactsOf(*processor).onChipEeprom;
}

std::int32_t PortNumberFromComPortText(std::string_view portText) {
  // "COMn": only the first digit after the three letters counts.
  constexpr std::size_t kDigitAt = 3;
  if (portText.size() <= kDigitAt) return 1;
  char digit = portText[kDigitAt];
  if (digit < '1' || digit > '9') return 1;
  return digit - '0';
}

Result<ProgramSettings> LoadSettings(SettingsStore& store) {
  ProgramSettings settings;
  auto portText = store.ReadStringOrCreate(kSettingNames.comPort, "COM1");
  if (!portText) return portText.error();
  if (!store.ValueExists(kSettingNames.comPortUpd)) {
    auto derived =
        store.ReadIntegerOrCreate(kSettingNames.comPortUpd, PortNumberFromComPortText(*portText));
    if (!derived) return derived.error();
  }
  auto port = store.ReadIntegerOrCreate(kSettingNames.comPortUpd, 1);
  if (!port) return port.error();
  settings.portNumber = *port;

  auto source = store.ReadStringOrCreate(kSettingNames.sourceFile, "");
  if (!source) return source.error();
  settings.sourceFilePath = *source;
  if (!IsExistingDirectory(DirectoryPart(settings.sourceFilePath))) {
    settings.sourceFilePath.clear();
    if (auto cleared = store.WriteString(kSettingNames.sourceFile, ""); !cleared)
      return cleared.error();
  }

  auto processor =
      store.ReadIntegerOrCreate(kSettingNames.targetProcessorType, kDefaultProcessorType);
  if (!processor) return processor.error();
  settings.processorType = *processor;
  // The bootstrap load needs a boot-loader size; an unknown type gets the default's.
  if (!ProcessorOfType(settings.processorType)) settings.processorType = kDefaultProcessorType;
  ApplyProcessorType(settings, settings.processorType);

  auto adapter = store.ReadIntegerOrCreate(kSettingNames.loaderAdapterSelection, kLoaderAdapterAsk);
  if (!adapter) return adapter.error();
  settings.loaderAdapterSelection = *adapter;

  auto verify = store.ReadIntegerOrCreate(kSettingNames.verifyAfterLoad, 1);
  if (!verify) return verify.error();
  settings.verifyAfterLoad = *verify != 0;

  auto backup = store.ReadIntegerOrCreate(kSettingNames.backupBeforeLoad, 0);
  if (!backup) return backup.error();
  settings.backupBeforeLoad = *backup != 0;
  return settings;
}

}  // namespace orv
