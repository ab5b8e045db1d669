#include "cli/terminal_host.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "core/message_flags.h"

namespace orv::cli {
namespace {

const char* AnswerName(Answer answer) {
  switch (answer) {
    case Answer::Ok:
      return "OK";
    case Answer::Cancel:
      return "Cancel";
    case Answer::Yes:
      return "Yes";
    case Answer::No:
      return "No";
  }
  return "OK";
}

std::vector<Answer> Choices(MessageButtons buttons) {
  std::vector<Answer> choices;
  for (int i = 0; i < ButtonCount(buttons); ++i) choices.push_back(ButtonAnswer(buttons, i));
  return choices;
}

bool Offers(const std::vector<Answer>& choices, Answer answer) {
  for (Answer a : choices)
    if (a == answer) return true;
  return false;
}

std::optional<Answer> ParseAnswer(const std::string& line, const std::vector<Answer>& choices) {
  if (line.empty()) return std::nullopt;
  const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
  for (Answer a : choices) {
    if (std::tolower(static_cast<unsigned char>(AnswerName(a)[0])) == first) return a;
  }
  return std::nullopt;
}

constexpr int kBarWidth = 30;

}  // namespace

const char* PhaseName(LoadPhase phase) {
  switch (phase) {
    case LoadPhase::Prompts:
      return "prompts";
    case LoadPhase::Download:
      return "download";
    case LoadPhase::Contact:
      return "contact";
    case LoadPhase::Programming:
      return "programming";
    case LoadPhase::ReadBack:
      return "read-back";
    case LoadPhase::Verify:
      return "verify";
    case LoadPhase::Restart:
      return "restart";
    case LoadPhase::SerialNumber:
      return "serial-number";
    case LoadPhase::Done:
      return "done";
  }
  return "unknown";
}

Answer TerminalHost::Ask(std::string_view text, unsigned flags) {
  EndProgressLine();
  const MessageStyle style = DecodeMessageFlags(flags).value_or(MessageStyle{});
  const std::vector<Answer> choices = Choices(style.buttons);
  const bool question = choices.size() > 1;
  Answer answer = style.defaultAnswer;
  std::string by;

  out_.Say(text);
  if (!question) {
    by = "information";
    answer = Answer::Ok;
  } else if (options_.assumeYes) {
    by = "--yes";
    answer = Offers(choices, Answer::Yes) ? Answer::Yes : Answer::Ok;
  } else if (!options_.interactive) {
    by = "refused";
    answer = Offers(choices, Answer::Cancel) ? Answer::Cancel : Answer::No;
    refused_ = true;
  } else {
    by = "terminal";
    std::string prompt = "  [";
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (i) prompt += '/';
      prompt += AnswerName(choices[i]);
    }
    prompt += std::string("] (default ") + AnswerName(style.defaultAnswer) + ") > ";
    for (;;) {
      std::fputs(prompt.c_str(), stderr);
      std::fflush(stderr);
      std::string line;
      if (!std::getline(std::cin, line)) {
        // The terminal went away: nobody can answer any more.
        by = "refused";
        answer = Offers(choices, Answer::Cancel) ? Answer::Cancel : Answer::No;
        refused_ = true;
        break;
      }
      if (line.empty()) {
        answer = style.defaultAnswer;
        break;
      }
      if (auto chosen = ParseAnswer(line, choices)) {
        answer = *chosen;
        break;
      }
    }
  }
  if (question && by != "terminal")
    out_.Say(std::string("  -> ") + AnswerName(answer) + " (" + by + ")");

  nlohmann::json choiceNames = nlohmann::json::array();
  for (Answer a : choices) choiceNames.push_back(AnswerName(a));
  out_.Event({{"event", "prompt"},
              {"text", std::string(text)},
              {"choices", choiceNames},
              {"default", AnswerName(style.defaultAnswer)},
              {"answer", AnswerName(answer)},
              {"by", by}});
  return answer;
}

void TerminalHost::ShowStatusLine(std::string_view text) {
  lastStatus_ = std::string(text);
  out_.Event({{"event", "status"}, {"text", lastStatus_}});
  // The percentages of the programming phase show in the bar instead.
  if (InBarPhase() && options_.progressBar) return;
  EndProgressLine();
  out_.Say(text);
}

void TerminalHost::ShowStatusWindow(std::string_view text) {
  if (text == lastWindow_) return;
  lastWindow_ = std::string(text);
  out_.Event({{"event", "status-window"}, {"text", lastWindow_}});
  EndProgressLine();
  out_.Say(text);
}

void TerminalHost::ProcessEvents() {
  if (run_ && run_->LoadRunning && !stopped_ && interrupts_ && interrupts_->Requested()) {
    stopped_ = true;
    EndProgressLine();
    out_.Complain("orvload: stopping at the next check");
    run_->Fail(LoadState::StoppedByUser);
  }
}

void TerminalHost::OnPhase(LoadPhase phase) {
  if (IsBarPhase(phase) && phase != phase_) {
    programmingStart_ = clock().Now();
    lastPlainTenth_ = 0;
  }
  phase_ = phase;
  EndProgressLine();
  out_.Event({{"event", "phase"}, {"phase", PhaseName(phase)}});
}

void TerminalHost::OnProgress(const LoadProgress& p) {
  const double seconds = std::chrono::duration<double>(clock().Now() - programmingStart_).count();
  const double rate = seconds > 0 ? p.bytesDone / seconds : 0;
  const double left = rate > 0 ? (p.bytesTotal - p.bytesDone) / rate : 0;
  const unsigned percent = p.bytesTotal ? 100u * p.bytesDone / p.bytesTotal : 0;
  out_.Event({{"event", "progress"},
              {"blocksDone", p.blocksDone},
              {"blocksTotal", p.blocksTotal},
              {"bytesDone", p.bytesDone},
              {"bytesTotal", p.bytesTotal},
              {"percent", percent},
              {"bytesPerSecond", static_cast<long>(rate)},
              {"secondsLeft", static_cast<long>(left + 0.5)}});
  if (options_.progressBar) {
    const int filled = static_cast<int>(kBarWidth * percent / 100);
    const int secondsLeft = static_cast<int>(left + 0.5);
    std::fprintf(stderr, "\r\033[K%s[%s%s] %3u%%  %u/%u %s  %ld B/s  %d:%02d left", Label(),
                 std::string(filled, '#').c_str(), std::string(kBarWidth - filled, '.').c_str(),
                 percent, p.blocksDone, p.blocksTotal, Units(), static_cast<long>(rate),
                 secondsLeft / 60, secondsLeft % 60);
    std::fflush(stderr);
    barShown_ = true;
    return;
  }
  // Without a terminal: a line at every tenth.
  const unsigned tenth = percent / 10;
  if (tenth > lastPlainTenth_ || p.bytesDone == p.bytesTotal) {
    lastPlainTenth_ = tenth;
    std::fprintf(stderr, "%sprogress %3u%%  %u/%u %s  %u/%u bytes  %ld B/s  %lds left\n", Label(),
                 percent, p.blocksDone, p.blocksTotal, Units(), p.bytesDone, p.bytesTotal,
                 static_cast<long>(rate), static_cast<long>(left + 0.5));
    if (p.bytesDone == p.bytesTotal) lastPlainTenth_ = 11;
  }
}

void TerminalHost::OnSerialNumber(std::uint32_t reported, std::uint32_t final) {
  serialBefore_ = reported;
  serialAfter_ = final;
  out_.Event({{"event", "serial-number"}, {"before", reported}, {"after", final}});
}

void TerminalHost::EndProgressLine() {
  if (!barShown_) return;
  std::fputs("\n", stderr);
  barShown_ = false;
}

}  // namespace orv::cli
