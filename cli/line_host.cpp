#include "cli/line_host.h"

#include "cli/line_words.h"

namespace orv::cli {

void PortLines::Event(const nlohmann::json& event) const {
  if (!json()) return;
  nlohmann::json tagged = event;
  tagged["port"] = port_;
  EventOutput::Event(tagged);
}

Answer LineHost::Ask(std::string_view text, unsigned flags) {
  // A port that waits for another's question waits outside simulated time.
  std::unique_lock turn(desk_.turn, std::try_to_lock);
  if (!turn.owns_lock()) clock().Outside([&] { turn.lock(); });
  board_.HoldForQuestion(true);
  out_.Say(text);
  Answered answered;
  // Someone at the terminal takes their time; the other ports go on meanwhile.
  if (options_.interactive && !options_.assumeYes)
    clock().Outside([&] { answered = AnswerQuestion(flags, options_, texts_); });
  else
    answered = AnswerQuestion(flags, options_, texts_);
  if (std::string_view(answered.by) == "refused") refused_ = true;
  if (answered.question && std::string_view(answered.by) != "terminal")
    out_.Say(AnsweredLine(answered, texts_));
  out_.Event(PromptEvent(text, flags, answered));
  board_.HoldForQuestion(false);
  return answered.answer;
}

void LineHost::ShowStatusLine(std::string_view text) {
  out_.Event({{"event", "status"}, {"text", std::string(text)}});
  board_.Status(row_, text);
}

void LineHost::ShowStatusWindow(std::string_view text) {
  if (text == lastWindow_) return;
  lastWindow_ = std::string(text);
  out_.Event({{"event", "status-window"}, {"text", lastWindow_}});
  board_.Status(row_, text);
}

void LineHost::ProcessEvents() {
  if (StopOnInterrupt()) board_.SayOnce(kLineWords.stopping);
}

void LineHost::OnPhase(LoadPhase phase) {
  phaseStart_ = clock().Now();
  out_.Event({{"event", "phase"}, {"phase", PhaseName(phase)}});
  board_.Phase(row_, phase);
}

void LineHost::OnProgress(const LoadProgress& p) {
  const ProgressFigures figures(p, clock().Now() - phaseStart_);
  out_.Event(ProgressEvent(p, figures));
  board_.Progress(row_, figures.percent, static_cast<long>(figures.rate));
}

void LineHost::OnSerialNumber(std::uint32_t reported, std::uint32_t final) {
  out_.Event({{"event", "serial-number"}, {"before", reported}, {"after", final}});
  board_.SerialNumber(row_, final);
}

}  // namespace orv::cli
