#pragma once
// Binds the main window's load and configuration controls to the sequences
// of the core. The window shows what the sequences decide; everything said
// to a unit is the core's.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/language_library.h"
#include "core/result.h"
#include "sequences/load_context.h"
#include "sequences/run_host.h"
#include "sequences/run_state.h"
#include "sequences/unit_link.h"
#include "serial/reply_buffer.h"
#include "ui/configuration_pages.h"
#include "ui/main.h"
#include "ui/statform.h"

namespace orv::ui {

// The run's surroundings as the main window gives them: its message box,
// its status line, the status window, its event loop, the Start/Stop button
// and the four menu items that could start another serial operation.
class WindowRunHost : public RunHost {
 public:
  WindowRunHost(TMainForm& form, TStatusForm& status, Clock& clock)
      : RunHost(clock), form_(form), status_(status) {}

  Answer Ask(std::string_view text, unsigned flags) override;
  void ShowStatusLine(std::string_view text) override;
  void ShowStatusWindow(std::string_view text) override;
  void HideStatusWindow() override;
  void ProcessEvents() override;
  void SetRunControls(bool running, std::string_view startButtonCaption) override;
  bool ResetParametersChecked() override;
  void OnSerialNumber(std::uint32_t reported, std::uint32_t final) override;

  // The unit's serial number as the last run found it and left it; none
  // when the run did not reach the serial number.
  std::optional<std::uint32_t> serialBefore, serialAfter;

 private:
  TMainForm& form_;
  TStatusForm& status_;
};

// Where the production record goes: loads.jsonl beside the user's settings,
// unless a test names its own file.
using RecordFileSource = std::function<Result<std::filesystem::path>()>;

class SequenceBinding {
 public:
  // Sets the window's sequence hooks and connects the configuration pages'
  // controls; the window must outlive the binding.
  SequenceBinding(TMainForm& form, TStatusForm& status, RecordFileSource recordFile = {});
  ~SequenceBinding();
  SequenceBinding(const SequenceBinding&) = delete;
  SequenceBinding& operator=(const SequenceBinding&) = delete;

  // What the window's controls run (the window's own handlers call these).
  // Start/Stop says how the run it started ended; a Stop reports NotStarted.
  LoadOutcome StartOrStopLoad();
  void IdentifyAttachedUnit();
  void ProposeNextFreeSerial(ConfigPage page);
  void SerialEntryChanged(ConfigPage page);
  void SaveSerial(ConfigPage sender);
  void UnlockCentral();
  void StoreChannel(int index);

  const RunState& Run() const { return run_; }
  const ConfigurationPages& Configuration() const { return state_; }

 private:
  void ConnectPages();
  // The operator's input into the state, and the state onto the pages.
  void Pull();
  void Push();
  void ShowChannel(int index);
  UnitLink Link();
  // The load's line in the production record, as orvload writes it; a line
  // that cannot be written is reported.
  void Record(const LoadContext& load, const LoadOutcome& outcome, const std::string& startedAt,
              Clock::Instant started);
  // Appends whole lines to the production record; reports a failure.
  void AppendToRecord(const std::string& lines);

  TMainForm& form_;
  RecordFileSource recordFile_;
  WindowRunHost host_;
  RunState run_;
  serial::ReplyBuffer reply_;
  ExchangeGate gate_;
  ConfigurationPages state_;
  bool pushing_ = false;
};

}  // namespace orv::ui
