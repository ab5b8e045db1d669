#include "cli/terminal_host.h"

#include <cerrno>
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

std::string AnswerName(Answer answer, const LanguageLibrary& texts) {
  return texts.FetchText(AnswerTextId(answer), 512);
}

// An answer by its first letter, in the chosen language or in English.
std::optional<Answer> ParseAnswer(const std::string& line, const std::vector<Answer>& choices,
                                  const LanguageLibrary& texts) {
  if (line.empty()) return std::nullopt;
  const char first = Lower(line[0]);
  for (Answer a : choices) {
    const std::string name = AnswerName(a, texts);
    if (!name.empty() && Lower(name[0]) == first) return a;
  }
  for (Answer a : choices) {
    if (Lower(EventName(a)[0]) == first) return a;
  }
  return std::nullopt;
}

// A line typed at the terminal; false once the terminal has gone. A Ctrl-C
// that arrives meanwhile can break off the read (EINTR): the operator is
// still there, so the read goes on. Standard input reports a broken-off read
// as its end, so only errno tells the two apart.
bool ReadAnswerLine(std::string& line) {
  line.clear();
  for (;;) {
    errno = 0;
    std::string part;
    const bool got = static_cast<bool>(std::getline(std::cin, part));
    line += part;
    if (got && !std::cin.eof()) return true;  // a whole line, up to its newline
    if (errno != EINTR) return got;           // the end: a last line without one counts
    std::cin.clear();
    std::clearerr(stdin);
  }
}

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
    case LoadPhase::Read:
      return "read";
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

Answered AnswerQuestion(unsigned flags, const HostOptions& options, const LanguageLibrary& texts) {
  const MessageStyle style = DecodeMessageFlags(flags).value_or(MessageStyle{});
  const std::vector<Answer> choices = Choices(style.buttons);
  Answered answered;
  answered.question = choices.size() > 1;
  const auto refuse = [&] {
    answered.by = "refused";
    answered.answer = Offers(choices, Answer::Cancel) ? Answer::Cancel : Answer::No;
  };
  if (!answered.question) {
    // At a terminal the operator reads it and presses Enter, as the window's
    // box waits for OK: some of these ask for a step at the unit first (the
    // power cycle after a load by hand), and the run must not go on before.
    if (options.interactive && !options.assumeYes) {
      std::fputs("  [OK] > ", stderr);
      std::fflush(stderr);
      std::string line;
      if (ReadAnswerLine(line)) answered.by = "terminal";
    }
    return answered;
  }
  if (options.assumeYes) {
    answered.by = "--yes";
    answered.answer = Offers(choices, Answer::Yes) ? Answer::Yes : Answer::Ok;
    return answered;
  }
  if (!options.interactive) {
    refuse();
    return answered;
  }
  answered.by = "terminal";
  std::string prompt = "  [";
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i) prompt += '/';
    prompt += AnswerName(choices[i], texts);
  }
  prompt += "] " +
            FormatName(texts.FetchText(text::kDefaultAnswer, 512),
                       AnswerName(style.defaultAnswer, texts)) +
            " > ";
  for (;;) {
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    std::string line;
    if (!ReadAnswerLine(line)) {
      // The terminal went away: nobody can answer any more.
      refuse();
      return answered;
    }
    if (line.empty()) {
      answered.answer = style.defaultAnswer;
      return answered;
    }
    if (auto chosen = ParseAnswer(line, choices, texts)) {
      answered.answer = *chosen;
      return answered;
    }
  }
}

nlohmann::json PromptEvent(std::string_view text, unsigned flags, const Answered& answered) {
  const MessageStyle style = DecodeMessageFlags(flags).value_or(MessageStyle{});
  nlohmann::json choiceNames = nlohmann::json::array();
  for (Answer a : Choices(style.buttons)) choiceNames.push_back(EventName(a));
  return {{"event", "prompt"},
          {"text", std::string(text)},
          {"choices", choiceNames},
          {"default", EventName(style.defaultAnswer)},
          {"answer", EventName(answered.answer)},
          {"by", answered.by}};
}

std::string AnsweredLine(const Answered& answered, const LanguageLibrary& texts) {
  const std::string by = std::string_view(answered.by) == "refused"
                             ? texts.FetchText(text::kNobodyCanAnswer, 512)
                             : std::string(answered.by);
  return "  -> " + AnswerName(answered.answer, texts) + " (" + by + ")";
}

Answer TerminalHost::Ask(std::string_view text, unsigned flags) {
  EndProgressLine();
  out_.Say(text);
  const Answered answered = AnswerQuestion(flags, options_, texts_);
  if (std::string_view(answered.by) == "refused") refused_ = true;
  if (answered.question && std::string_view(answered.by) != "terminal")
    out_.Say(AnsweredLine(answered, texts_));
  out_.Event(PromptEvent(text, flags, answered));
  return answered.answer;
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
  if (StopOnInterrupt()) {
    EndProgressLine();
    out_.Complain("orvload: " + texts_.FetchText(text::kStoppingAtTheNextCheck, 512));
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

ProgressFigures::ProgressFigures(const LoadProgress& p, Clock::Instant sincePhaseStart) {
  const double seconds = std::chrono::duration<double>(sincePhaseStart).count();
  rate = seconds > 0 ? p.bytesDone / seconds : 0;
  left = rate > 0 ? (p.bytesTotal - p.bytesDone) / rate : 0;
  percent = p.bytesTotal ? 100u * p.bytesDone / p.bytesTotal : 0;
}

nlohmann::json ProgressEvent(const LoadProgress& p, const ProgressFigures& f) {
  return {{"event", "progress"},
          {"blocksDone", p.blocksDone},
          {"blocksTotal", p.blocksTotal},
          {"bytesDone", p.bytesDone},
          {"bytesTotal", p.bytesTotal},
          {"percent", f.percent},
          {"bytesPerSecond", static_cast<long>(f.rate)},
          {"secondsLeft", static_cast<long>(f.left + 0.5)}};
}

std::string ProgressLine(const LanguageLibrary& texts, LoadPhase phase, const LoadProgress& p,
                         const ProgressFigures& f) {
  const int line = phase == LoadPhase::ReadBack ? text::kReadBackProgress
                   : phase == LoadPhase::Read   ? text::kReadProgress
                                                : text::kProgrammingProgress;
  return FormatStrings(texts.FetchText(line, 512),
                       {std::to_string(f.percent), std::to_string(p.blocksDone),
                        std::to_string(p.blocksTotal), std::to_string(static_cast<long>(f.rate)),
                        MinutesAndSeconds(static_cast<long>(f.left + 0.5))});
}

void TerminalHost::OnProgress(const LoadProgress& p) {
  const ProgressFigures figures(p, clock().Now() - programmingStart_);
  out_.Event(ProgressEvent(p, figures));
  const std::string line = ProgressLine(texts_, phase_, p, figures);
  if (options_.progressBar) {
    const int filled = static_cast<int>(kBarWidth * figures.percent / 100);
    std::fprintf(stderr, "\r\033[K[%s%s] %s", std::string(filled, '#').c_str(),
                 std::string(kBarWidth - filled, '.').c_str(), line.c_str());
    std::fflush(stderr);
    barShown_ = true;
    return;
  }
  // Without a terminal: a line at every tenth.
  const unsigned tenth = figures.percent / 10;
  if (tenth > lastPlainTenth_ || p.bytesDone == p.bytesTotal) {
    lastPlainTenth_ = tenth;
    std::fprintf(stderr, "%s\n", line.c_str());
    if (p.bytesDone == p.bytesTotal) lastPlainTenth_ = 11;
  }
}

void TerminalHost::OnSerialNumber(std::uint32_t reported, std::uint32_t final) {
  out_.Event({{"event", "serial-number"}, {"before", reported}, {"after", final}});
}

void TerminalHost::EndProgressLine() {
  if (!barShown_) return;
  std::fputs("\n", stderr);
  barShown_ = false;
}

}  // namespace orv::cli
