#pragma once
// One port of a production line as its run sees it: questions one at a time
// across all ports, each led by its port; its progress in the line's board;
// its events carrying "port".
#include <cstddef>
#include <mutex>
#include <string>

#include "cli/event_output.h"
#include "cli/line_board.h"
#include "cli/port_host.h"
#include "cli/terminal_host.h"

namespace orv::cli {

// The port's lines: events with "port", human lines through the board.
class PortLines final : public EventOutput {
 public:
  PortLines(bool json, std::string port, LineBoard& board, std::size_t row)
      : EventOutput(json), port_(std::move(port)), board_(board), row_(row) {}
  void Event(const nlohmann::json& event) const override;
  void Say(std::string_view text) const override { board_.Say(row_, text); }
  void Complain(std::string_view text) const override { board_.Complain(text); }

 private:
  std::string port_;
  LineBoard& board_;
  std::size_t row_;
};

// One question on screen at a time, whichever port asks it.
struct QuestionDesk {
  std::mutex turn;
};

class LineHost final : public PortHost {
 public:
  LineHost(LineBoard& board, std::size_t row, QuestionDesk& desk, const EventOutput& out,
           HostOptions options, Clock& clock, const LanguageLibrary& texts,
           const InterruptSource* interrupts)
      : PortHost(clock, interrupts),
        board_(board),
        row_(row),
        desk_(desk),
        out_(out),
        options_(options),
        texts_(texts) {}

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

 private:
  LineBoard& board_;
  const std::size_t row_;
  QuestionDesk& desk_;
  const EventOutput& out_;
  const HostOptions options_;
  const LanguageLibrary& texts_;
  bool refused_ = false;
  std::string lastWindow_;
  Clock::Instant phaseStart_{};
};

}  // namespace orv::cli
