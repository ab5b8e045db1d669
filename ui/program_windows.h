#pragma once
// The six windows of the program, created in start-up's order: the main
// window first (its construction does the main work), then the about box,
// the settings dialog, the settings help, the advice window and the status
// window, which copies the main window's caption as it is created.
#include <memory>

#include "core/language_library.h"
#include "core/settings_store.h"
#include "ui/about.h"
#include "ui/advhelp.h"
#include "ui/confhelp.h"
#include "ui/config.h"
#include "ui/main.h"
#include "ui/message_box.h"
#include "ui/sequence_binding.h"
#include "ui/statform.h"

namespace orv::ui {

struct ProgramWindows {
  // Takes over the open settings store and the language library; the main
  // window's FormDestroy releases them in its order.
  ProgramWindows(std::unique_ptr<SettingsStore> store, std::int32_t languageSelection,
                 std::unique_ptr<LanguageLibrary> library, std::unique_ptr<SettingsStore> portsKey);
  ~ProgramWindows();

  // Shows the main window and runs the loop until it closes; then the main
  // window's FormDestroy. A settings error met while building the main
  // window is shown and nothing runs.
  int Run();

  std::unique_ptr<SettingsStore> store;
  std::unique_ptr<LanguageLibrary> library;
  MessageBoxService messages{kApplicationTitle};
  WindowContext context;
  std::unique_ptr<SettingsLink> settings;
  std::unique_ptr<SerialLink> serial;
  std::unique_ptr<FirmwareLink> firmware;

  std::unique_ptr<TMainForm> MainForm;
  std::unique_ptr<TAboutBox> AboutBox;
  std::unique_ptr<TConfigure> Configure;
  std::unique_ptr<TConfigHelp> ConfigHelp;
  std::unique_ptr<TMainAdviceAndHelp> MainAdviceAndHelp;
  std::unique_ptr<TStatusForm> StatusForm;
  // The load and configuration work behind the main window's controls.
  std::unique_ptr<SequenceBinding> sequences;
};

}  // namespace orv::ui
