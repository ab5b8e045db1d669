#include "core/startup.h"

#include <exception>

#include "core/setting_names.h"

namespace orv {

LanguageChoice ChooseLanguage(std::int32_t selection,
                              const std::function<std::uint16_t()>& userLanguageId,
                              std::string_view named) {
  for (std::size_t row = 0; row < kLanguageTable.size(); ++row) {
    if (!named.empty() && kLanguageTable[row].libraryName == named)
      return {static_cast<int>(row), false};
  }
  const auto rows = static_cast<std::int32_t>(kLanguageTable.size());
  if (selection >= 1 && selection <= rows) return {selection - 1, false};
  switch (userLanguageId() & kPrimaryLanguageMask) {
    case kLanguageEnglish:
      return {0, false};
    case kLanguageSwedish:
      return {1, false};
    default:
      return {0, true};
  }
}

int RunStartup(PlatformServices& platform, const std::function<void(StartupContext&)>& runWindows) {
  std::string title = platform.DefaultApplicationTitle();

  auto store = platform.OpenSettings();
  if (!store) {
    platform.ShowMessage(title, kRegistryErrorText);
    return 0;
  }
  StartupContext context{platform, std::move(store).value(), 0, nullptr, {}};

  auto selection = context.settings->ReadIntegerOrCreate(kSoftwareLanguageSelection, 0);
  if (!selection) {
    platform.ShowMessage(title, selection.error().message);
    return 0;
  }
  LanguageChoice choice =
      ChooseLanguage(*selection, [&] { return platform.UserDefaultLanguageId(); });
  if (choice.unsupported) platform.ShowMessage(title, kUnsupportedLanguageText);
  context.languageIndex = choice.languageIndex;

  auto library = platform.LoadLanguageLibrary(kLanguageTable[choice.languageIndex].libraryName);
  if (!library) {
    platform.ShowMessage(title, kMissingLanguageLibraryText);
    return 0;
  }
  context.language = std::move(library).value();

  // This copy carries no title while it looks for another.
  title.clear();
  if (!platform.ClaimInstanceSlot(kApplicationTitle)) {
    platform.ShowMessage(
        title, context.language->FetchText(kAlreadyStartedTextId, kAlreadyStartedCapacity));
    return 0;
  }

  context.applicationTitle = kApplicationTitle;
  try {
    runWindows(context);
  } catch (const std::exception& e) {
    platform.ShowMessage(context.applicationTitle, e.what());
  } catch (...) {
    platform.ShowMessage(context.applicationTitle, "");
  }
  return 0;
}

}  // namespace orv
