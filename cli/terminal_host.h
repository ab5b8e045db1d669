#pragma once
// The run host of the command line: questions on the terminal (or answered
// by --yes, or refused when nobody can answer), status texts as lines, and a
// progress bar on standard error. Its own words come from the language
// library, like the run's.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/event_output.h"
#include "cli/global_options.h"
#include "cli/port_host.h"
#include "core/language_library.h"
#include "sequences/run_host.h"
#include "sequences/run_state.h"

namespace orv::cli {

struct HostOptions {
  bool assumeYes = false;        // --yes
  bool resetParameters = false;  // --reset-parameters
  bool interactive = false;      // standard input is a terminal
  bool progressBar = false;      // standard error is a terminal
};

// A question's answer as orvload gets it: OK for information (after Enter
// on a terminal), Yes (or OK) with --yes, refused (Cancel or No) without a
// terminal, else asked on the terminal; `by` says which ("information",
// "--yes", "refused", "terminal").
struct Answered {
  Answer answer = Answer::Ok;
  const char* by = "information";
  bool question = false;  // more than one button
};
Answered AnswerQuestion(unsigned flags, const HostOptions& options, const LanguageLibrary& texts);
// The line that tells how a question was answered when nobody typed it.
std::string AnsweredLine(const Answered& answered, const LanguageLibrary& texts);
// The "prompt" event of a question and its answer (answers in English, for scripts).
nlohmann::json PromptEvent(std::string_view text, unsigned flags, const Answered& answered);

// What a progress report comes to: the per cent done, the bytes per second
// since the phase began and the seconds left at that rate.
struct ProgressFigures {
  ProgressFigures(const LoadProgress& progress, Clock::Instant sincePhaseStart);
  unsigned percent = 0;
  double rate = 0;
  double left = 0;
};
// The "progress" event of a report.
nlohmann::json ProgressEvent(const LoadProgress& progress, const ProgressFigures& figures);
// The phase's progress line in the chosen language: its name, the share
// done, blocks or pages, speed and time left.
std::string ProgressLine(const LanguageLibrary& texts, LoadPhase phase,
                         const LoadProgress& progress, const ProgressFigures& figures);

class TerminalHost : public PortHost {
 public:
  TerminalHost(const EventOutput& out, HostOptions options, Clock& clock,
               const LanguageLibrary& texts, const InterruptSource* interrupts = nullptr)
      : PortHost(clock, interrupts), out_(out), options_(options), texts_(texts) {}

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

  bool refused() const override { return refused_; }
  const std::string& lastStatusLine() const { return lastStatus_; }

 private:
  void EndProgressLine();
  // Programming, read-back and read show their progress in the bar.
  static bool IsBarPhase(LoadPhase phase) {
    return phase == LoadPhase::Programming || phase == LoadPhase::ReadBack ||
           phase == LoadPhase::Read;
  }
  bool InBarPhase() const { return IsBarPhase(phase_); }

  const EventOutput& out_;
  HostOptions options_;
  const LanguageLibrary& texts_;
  bool refused_ = false;
  std::string lastStatus_;
  std::string lastWindow_;

  LoadPhase phase_ = LoadPhase::Prompts;
  Clock::Instant programmingStart_{};
  bool barShown_ = false;
  unsigned lastPlainTenth_ = 0;
};

const char* PhaseName(LoadPhase phase);

}  // namespace orv::cli
