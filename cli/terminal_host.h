#pragma once
// The run host of the command line: questions on the terminal (or answered
// by --yes, or refused when nobody can answer), status texts as lines, and a
// progress bar on standard error.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/event_output.h"
#include "cli/global_options.h"
#include "sequences/run_host.h"
#include "sequences/run_state.h"

namespace orv::cli {

struct HostOptions {
  bool assumeYes = false;        // --yes
  bool resetParameters = false;  // --reset-parameters
  bool interactive = false;      // standard input is a terminal
  bool progressBar = false;      // standard error is a terminal
};

class TerminalHost : public RunHost {
 public:
  TerminalHost(const EventOutput& out, HostOptions options, Clock& clock)
      : RunHost(clock), out_(out), options_(options) {}

  // Lets Ctrl-C, as interrupts report it, stop this run the way a
  // confirmed Stop click does.
  void WatchRun(RunState* run, const InterruptSource* interrupts) {
    run_ = run;
    interrupts_ = interrupts;
  }

  Answer Ask(std::string_view text, unsigned flags) override;
  void ShowStatusLine(std::string_view text) override;
  void ShowStatusWindow(std::string_view text) override;
  void HideStatusWindow() override {}
  void ProcessEvents() override;
  void SetRunControls(bool, std::string_view) override {}
  bool ResetParametersChecked() override { return options_.resetParameters; }
  void OnPhase(LoadPhase phase) override;
  void OnProgress(const LoadProgress& progress) override;
  void OnSerialNumber(std::uint32_t reported, std::uint32_t final) override;

  // A question was answered Cancel or No because nobody could answer it.
  bool refused() const { return refused_; }
  const std::string& lastStatusLine() const { return lastStatus_; }
  std::optional<std::uint32_t> serialBefore() const { return serialBefore_; }
  std::optional<std::uint32_t> serialAfter() const { return serialAfter_; }

 private:
  void EndProgressLine();
  // Programming and read-back show their progress in the bar.
  static bool IsBarPhase(LoadPhase phase) {
    return phase == LoadPhase::Programming || phase == LoadPhase::ReadBack;
  }
  bool InBarPhase() const { return IsBarPhase(phase_); }
  const char* Label() const { return phase_ == LoadPhase::ReadBack ? "verify " : ""; }
  const char* Units() const { return phase_ == LoadPhase::ReadBack ? "pages" : "blocks"; }

  const EventOutput& out_;
  HostOptions options_;
  RunState* run_ = nullptr;
  const InterruptSource* interrupts_ = nullptr;
  bool stopped_ = false;  // Ctrl-C has stopped the run already
  bool refused_ = false;
  std::string lastStatus_;
  std::string lastWindow_;
  std::optional<std::uint32_t> serialBefore_, serialAfter_;

  LoadPhase phase_ = LoadPhase::Prompts;
  Clock::Instant programmingStart_{};
  bool barShown_ = false;
  unsigned lastPlainTenth_ = 0;
};

const char* PhaseName(LoadPhase phase);

}  // namespace orv::cli
