#pragma once
// The main window: four pages with hidden tabs, switched from the menus, and
// the owner of the program's run-time resources from construction to
// FormDestroy.
#include <QButtonGroup>
#include <QMainWindow>
#include <chrono>
#include <cstdint>
#include <functional>

#include "core/result.h"
#include "ui/firmware_link.h"
#include "ui/serial_link.h"
#include "ui/settings_link.h"
#include "ui/window_context.h"
#include "ui_main.h"

namespace orv::ui {

class FirmwareFileDialog;
class TMainForm;

// What the main window owns besides its controls. The two release steps
// close what start-up opened: the settings store and the language library.
struct MainFormResources {
  SettingsLink& settings;
  SerialLink& serial;
  FirmwareLink& firmware;
  std::function<void()> closeSettingsStore;
  std::function<void()> releaseLanguageLibrary;
};

// The windows the main window opens, created by start-up after it.
struct MainFormDialogs {
  QDialog* configure = nullptr;
  QDialog* advice = nullptr;
  QDialog* about = nullptr;
};

// The load and configuration work behind the pages' buttons.
struct SequenceHooks {
  std::function<void(TMainForm&)> startOrStopLoad;
  std::function<void(TMainForm&)> identifyUnit;
  // A load run is active; the window refuses to close until it has ended.
  std::function<bool()> loadRunning;
  // The operator has confirmed Stop; the run ends at its next check.
  std::function<bool()> abortRequested;
};

class TMainForm : public QMainWindow, public Ui::TMainForm {
 public:
  static constexpr std::chrono::milliseconds kPageChangeWait{1024};
  using BlockingWait = std::function<void(std::chrono::milliseconds)>;

  TMainForm(const WindowContext& context, MainFormResources resources,
            BlockingWait blockingWait = {});
  ~TMainForm() override;

  // A settings error met while the window was built; start-up reports it
  // and ends instead of running the window.
  const Result<void>& ConstructionResult() const { return construction_; }

  void SetDialogs(MainFormDialogs dialogs) { dialogs_ = dialogs; }
  void SetSequenceHooks(SequenceHooks hooks) { hooks_ = std::move(hooks); }

  // Event handlers.
  void FormShow();
  void FormDestroy();
  void ExitMenuClick();
  void AboutMenuClick();
  void ConfigureMenuClick();
  void AdviceMenuClick();
  void FileMenuClick();
  void FileDialogCanClose(FirmwareFileDialog& sender, bool& canClose);
  void LaddaClick();
  void KonfigureraClick();
  void StartLoadButtonClick();
  void TargetRadioGroupClick();
  void NotebookPageChanged();

  void ShowSourceFile();
  void ShowFirmwareKind();

  // Makes a page active; the change handler runs even when it was active.
  void ActivatePage(QWidget* page);
  // Selects an item of the target choice; a changed selection runs the
  // group's click handler as a click would.
  void SelectTargetItem(int item);
  int LoadTarget() const;

  // Opens the configured port if needed; text 540 when it cannot be used.
  bool EnsurePortOpen();
  // Called by the sequences' binding when a load it started has ended: a
  // close the operator asked for during the run is carried out now.
  void RunEnded();

  QString Text(int id, std::size_t capacity = 256) const;
  const WindowContext& Context() const { return context_; }
  MainFormResources& Resources() { return resources_; }
  FirmwareFileDialog* FileDialog = nullptr;

  // Fields of the window.
  QString ResetParametersText;
  QString ResetAndDeleteText;
  std::int32_t AssistInfoCount = 0;
  bool RestrictedMode = false;

  // State decided or kept here for the whole program.
  bool AdapterPresent = false;
  std::uint16_t PageChangeSkipCount = 0;
  bool SourceFileValid = false;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetCaptions();
  void PlaceRightOf(QLabel& label, const QLabel& anchor);
  // The Load page's values in one column right of their widest caption.
  void PlaceLoadValues();
  // The source path or text 300 in SelectedFile, a long path shortened.
  void ShowSelectedFile(const QString& text);
  void ReportSettingsError(const Error& error);
  void ConnectHandlers();

  const WindowContext& context_;
  MainFormResources resources_;
  BlockingWait blockingWait_;
  MainFormDialogs dialogs_;
  SequenceHooks hooks_;
  QButtonGroup targetGroup_;
  QButtonGroup dataChannelGroup_;
  Result<void> construction_;
  bool shown_ = false;
  bool destroyed_ = false;
  bool closeAfterRun_ = false;
};

}  // namespace orv::ui
