#include "ui/program_windows.h"

#include <QApplication>

namespace orv::ui {

ProgramWindows::ProgramWindows(std::unique_ptr<SettingsStore> openStore,
                               std::int32_t languageSelection,
                               std::unique_ptr<LanguageLibrary> languageLibrary,
                               std::unique_ptr<SettingsStore> portsKey)
    : store(std::move(openStore)),
      library(std::move(languageLibrary)),
      context{*library, messages},
      settings(MakeSettingsLink(*store, languageSelection)),
      serial(MakeSerialLink([] { QCoreApplication::processEvents(); }, std::move(portsKey))),
      firmware(MakeFirmwareLink()) {
  MainForm = std::make_unique<TMainForm>(
      context, MainFormResources{*settings, *serial, *firmware, [this] { store.reset(); },
                                 // The other windows keep their texts; none is
                                 // fetched after this.
                                 [this] { library.reset(); }});
  AboutBox = std::make_unique<TAboutBox>(context, MainForm.get());
  Configure = std::make_unique<TConfigure>(context, *settings, *serial, nullptr, MainForm.get());
  ConfigHelp = std::make_unique<TConfigHelp>(context, Configure.get());
  Configure->SetConfigHelp(ConfigHelp.get());
  MainAdviceAndHelp = std::make_unique<TMainAdviceAndHelp>(context, MainForm.get());
  StatusForm = std::make_unique<TStatusForm>(*MainForm);
  sequences = std::make_unique<SequenceBinding>(*MainForm, *StatusForm);
  MainForm->SetDialogs({Configure.get(), MainAdviceAndHelp.get(), AboutBox.get()});
}

ProgramWindows::~ProgramWindows() {
  if (MainForm) MainForm->FormDestroy();
  // Children of the main window go with it; release ours first.
  sequences.reset();
  StatusForm.reset();
  MainAdviceAndHelp.reset();
  ConfigHelp.reset();
  Configure.reset();
  AboutBox.reset();
  MainForm.reset();
}

int ProgramWindows::Run() {
  if (!MainForm->ConstructionResult()) {
    messages.Show(nullptr, QString::fromStdString(MainForm->ConstructionResult().error().message),
                  message_flags::kError);
    return 0;
  }
  MainForm->show();
  QApplication::exec();
  MainForm->FormDestroy();
  return 0;
}

}  // namespace orv::ui
