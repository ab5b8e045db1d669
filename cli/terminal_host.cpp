#include "cli/terminal_host.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "core/message_flags.h"
#include "core/text_format.h"
#include "sequences/text_ids.h"

namespace orv::cli {
namespace {

// The answer's name in the events, for scripts: never translated.
const char* EventName(Answer answer) {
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

constexpr int kBarWidth = 30;

int AnswerTextId(Answer answer) {
  switch (answer) {
    case Answer::Ok:
      return text::kOk;
    case Answer::Cancel:
      return text::kCancel;
    case Answer::Yes:
      return text::kYes;
    case Answer::No:
      return text::kNo;
  }
  return text::kOk;
}

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// "1:05": minutes and seconds.
std::string MinutesAndSeconds(long seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
  return text;
}

}  // namespace

std::string TerminalHost::AnswerName(Answer answer) const {
  return Text(AnswerTextId(answer));
}

// An answer by its first letter, in the chosen language or in English.
std::optional<Answer> TerminalHost::ParseAnswer(const std::string& line,
                                                const std::vector<Answer>& choices) const {
  if (line.empty()) return std::nullopt;
  const char first = Lower(line[0]);
  for (Answer a : choices) {
    const std::string name = AnswerName(a);
    if (!name.empty() && Lower(name[0]) == first) return a;
  }
  for (Answer a : choices) {
    if (Lower(EventName(a)[0]) == first) return a;
  }
  return std::nullopt;
}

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
    // At a terminal the operator reads it and presses Enter, as the window's
    // box waits for OK: some of these ask for a step at the unit first (the
    // power cycle after a load by hand), and the run must not go on before.
    by = "information";
    answer = Answer::Ok;
    if (options_.interactive && !options_.assumeYes) {
      std::fputs("  [OK] > ", stderr);
      std::fflush(stderr);
      std::string line;
      if (std::getline(std::cin, line)) by = "terminal";
    }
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
    prompt +=
        "] " + FormatName(Text(text::kDefaultAnswer), AnswerName(style.defaultAnswer)) + " > ";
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
  if (question && by != "terminal") {
    out_.Say("  -> " + AnswerName(answer) + " (" +
             (by == "refused" ? Text(text::kNobodyCanAnswer) : by) + ")");
  }

  nlohmann::json choiceNames = nlohmann::json::array();
  for (Answer a : choices) choiceNames.push_back(EventName(a));
  out_.Event({{"event", "prompt"},
              {"text", std::string(text)},
              {"choices", choiceNames},
              {"default", EventName(style.defaultAnswer)},
              {"answer", EventName(answer)},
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
    out_.Complain("orvload: " + Text(text::kStoppingAtTheNextCheck));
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
  // The phase's line: its name, the share done, blocks or pages, speed, time left.
  const std::string line = FormatStrings(
      Text(phase_ == LoadPhase::ReadBack ? text::kReadBackProgress : text::kProgrammingProgress),
      {std::to_string(percent), std::to_string(p.blocksDone), std::to_string(p.blocksTotal),
       std::to_string(static_cast<long>(rate)), MinutesAndSeconds(static_cast<long>(left + 0.5))});
  if (options_.progressBar) {
    const int filled = static_cast<int>(kBarWidth * percent / 100);
    std::fprintf(stderr, "\r\033[K[%s%s] %s", std::string(filled, '#').c_str(),
                 std::string(kBarWidth - filled, '.').c_str(), line.c_str());
    std::fflush(stderr);
    barShown_ = true;
    return;
  }
  // Without a terminal: a line at every tenth.
  const unsigned tenth = percent / 10;
  if (tenth > lastPlainTenth_ || p.bytesDone == p.bytesTotal) {
    lastPlainTenth_ = tenth;
    std::fprintf(stderr, "%s\n", line.c_str());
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
