#include "cli/line_board.h"

#include <algorithm>
#include <cstdio>

#include "cli/line_words.h"
#include "cli/terminal_host.h"

namespace orv::cli {
namespace {

// A redraw for a change of per cent at most this often; phases and ends at once.
constexpr Clock::Instant kRedrawEvery = std::chrono::milliseconds{200};
constexpr std::size_t kWidestPort = 32;

std::string Padded(std::string_view text, std::size_t width) {
  std::string padded(text.substr(0, width));
  padded.resize(width, ' ');
  return padded;
}

std::string RightAligned(std::string_view text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + std::string(text);
}

}  // namespace

LineBoard::LineBoard(const std::vector<std::string>& ports, std::string unitType, Style style)
    : unitType_(std::move(unitType)), style_(style) {
  for (const std::string& port : ports) {
    Row row;
    row.port = port;
    row.phase = kLineWords.waiting;
    rows_.push_back(row);
    portWidth_ = std::max(portWidth_, std::min(port.size(), kWidestPort));
  }
}

void LineBoard::Phase(std::size_t row, LoadPhase phase) {
  Lock lock(mutex_);
  // An ended row keeps the phase it ended in.
  if (phase == LoadPhase::Done) return;
  rows_[row].phase = PhaseName(phase);
  rows_[row].percent.clear();
  rows_[row].rate.clear();
  Changed(lock, true);
}

void LineBoard::Progress(std::size_t row, unsigned percent, long bytesPerSecond) {
  Lock lock(mutex_);
  rows_[row].percent = std::to_string(percent) + "%";
  rows_[row].rate = std::to_string(bytesPerSecond);
  Changed(lock, false);
}

void LineBoard::SerialNumber(std::size_t row, std::uint32_t number) {
  Lock lock(mutex_);
  char text[16];
  std::snprintf(text, sizeof text, "%08u", number);
  rows_[row].serial = text;
  Changed(lock, true);
}

void LineBoard::Ended(std::size_t row, int code, std::string_view text) {
  Lock lock(mutex_);
  rows_[row].outcome = std::to_string(code) + " " + std::string(text);
  Changed(lock, true);
}

void LineBoard::Status(std::size_t row, std::string_view text) {
  if (style_.table) return;  // the table shows where each port stands
  Say(row, text);
}

void LineBoard::Say(std::size_t row, std::string_view text) {
  Lock lock(mutex_);
  Print(lock, style_.json ? stderr : stdout, rows_[row].port + ": " + std::string(text));
}

void LineBoard::Complain(std::string_view text) {
  Lock lock(mutex_);
  Print(lock, stderr, text);
}

void LineBoard::SayOnce(std::string_view text) {
  Lock lock(mutex_);
  if (saidOnce_) return;
  saidOnce_ = true;
  Print(lock, stderr, text);
}

void LineBoard::HoldForQuestion(bool holding) {
  Lock lock(mutex_);
  holding_ = holding;
  if (!holding) Changed(lock, true);
}

void LineBoard::Finish() {
  Lock lock(mutex_);
  holding_ = false;
  Changed(lock, true);
}

void LineBoard::Print(Lock&, std::FILE* to, std::string_view text) {
  Erase();
  std::fprintf(to, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(to);
  if (style_.table && !holding_) Draw();
}

void LineBoard::Changed(Lock&, bool now) {
  if (!style_.table || holding_) return;
  const Clock::Instant at = SteadyClock().Now();
  if (!now && drawnLines_ > 0 && at - lastDraw_ < kRedrawEvery) return;
  lastDraw_ = at;
  Erase();
  Draw();
}

// Back to the table's first line, and everything below it gone.
void LineBoard::Erase() {
  if (drawnLines_ == 0) return;
  std::fprintf(stdout, "\r\033[%zuA\033[J", drawnLines_);
  std::fflush(stdout);
  drawnLines_ = 0;
}

void LineBoard::Draw() {
  const auto& w = kLineWords;
  std::string out =
      Fit(Padded(w.port, portWidth_) + "  " + Padded(w.unit, 8) + "  " + Padded(w.serial, 8) +
          "  " + Padded(w.phase, 13) + " " + RightAligned(w.percent, 4) + " " +
          RightAligned(w.rate, 7) + "  " + std::string(w.outcome)) +
      "\n";
  for (const Row& r : rows_) {
    out += Fit(Padded(r.port, portWidth_) + "  " + Padded(unitType_, 8) + "  " +
               Padded(r.serial, 8) + "  " + Padded(r.phase, 13) + " " + RightAligned(r.percent, 4) +
               " " + RightAligned(r.rate, 7) + "  " + r.outcome) +
           "\n";
  }
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  drawnLines_ = rows_.size() + 1;
}

// One line of the table, in characters no wider than the terminal: a line
// that wrapped, or a line break in a text, would have the next redraw start
// too low.
std::string LineBoard::Fit(std::string line) const {
  for (char& c : line)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::size_t characters = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A UTF-8 character begins with any byte but a continuation byte.
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    if (++characters == style_.width) {
      line.resize(i);
      break;
    }
  }
  return line;
}

}  // namespace orv::cli
