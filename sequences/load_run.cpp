// The common start and end of a load run, and what the Start/Stop button runs.
#include "core/text_format.h"
#include "sequences/finish_bootstrap.h"
#include "sequences/load_steps.h"
#include "sequences/text_ids.h"

namespace orv {
namespace load_steps {

void RunStart(LoadContext& c, RunKind kind) {
  c.run.LoadRunning = true;
  c.run.PartiallyLoaded = false;
  c.run.loadState = LoadState::NoFailure;
  c.run.finding.reset();
  if (kind == RunKind::Bootstrap) c.run.AbortRequested = false;
  c.host.SetRunControls(true, c.Text(text::kStop));
}

LoadOutcome RunEnd(LoadContext& c, RunKind kind) {
  // The bootstrap load holds its texts in 512 characters to its very end.
  const std::size_t capacity = kind == RunKind::Bootstrap ? 512 : 256;
  c.host.HideStatusWindow();
  SetDtr(c, false);
  SetRts(c, false);
  c.worker.SetReceiveCallback(nullptr);
  c.worker.SetLineSpeed(1200, false);
  c.host.SetRunControls(false, c.Text(text::kStart));
  // Decided here, after the pumped waits above: the status line and the
  // outcome tell the same.
  LoadOutcome outcome{LoadOutcome::Ending::Done, LoadState::NoFailure, std::nullopt};
  if (c.run.AbortRequested) {
    const bool stopped =
        c.run.loadState == LoadState::StoppedByUser || c.run.loadState == LoadState::NoFailure;
    outcome = {stopped ? LoadOutcome::Ending::Stopped : LoadOutcome::Ending::Failed,
               c.run.loadState, c.run.finding};
    if (kind == RunKind::Bootstrap && !c.adapterPresent &&
        c.run.loadState != LoadState::NoFailure) {
      c.host.Ask(c.Text(text::kLoadFailed, capacity), message_flags::kInformation);
    }
  }
  c.host.ShowStatusLine(OutcomeText(c.texts, outcome, c.image.kind, capacity));
  if (kind == RunKind::Direct) c.host.ProcessEvents();
  c.run.AbortRequested = false;
  c.run.LoadRunning = false;
  if (kind == RunKind::Bootstrap) c.host.ProcessEvents();
  c.host.OnPhase(LoadPhase::Done);
  return outcome;
}

bool Poll(LoadContext& c, int polls, const serial::ReplyTest& test) {
  return serial::WaitForReply(c.worker.clock(), c.reply, polls, test);
}

BlockProgress::BlockProgress(LoadContext& c, std::uint32_t bytesTotal, unsigned blocksTotal,
                             std::uint32_t memorySize, std::size_t textCapacity)
    : c_(c), memorySize_(memorySize), textCapacity_(textCapacity) {
  progress_.bytesTotal = bytesTotal;
  progress_.blocksTotal = blocksTotal;
}

void BlockProgress::BlockDone(std::uint32_t bytesDone, std::uint32_t remaining) {
  ++progress_.blocksDone;
  progress_.bytesDone = bytesDone;
  c_.host.OnProgress(progress_);
  if (sinceStatus_++ >= 8) {
    sinceStatus_ = 0;
    const unsigned percent = 100 - (remaining * 100 / memorySize_);
    c_.host.ShowStatusLine(FormatPercent(c_.Text(text::kPercentDone, textCapacity_), percent));
    c_.host.ProcessEvents();
  }
}

}  // namespace load_steps

std::string OutcomeText(const LanguageLibrary& texts, const LoadOutcome& outcome,
                        FirmwareKind counter, std::size_t capacity) {
  if (outcome.ending == LoadOutcome::Ending::NotStarted) {
    return texts.FetchText(text::kInterrupted, capacity);
  }
  // The failed read-back names the address and the values, the counter's
  // outcomes the counter.
  const std::string text = outcome.StatusText(texts.FetchText(outcome.TextId(), capacity));
  const bool namesCounter = outcome.ending == LoadOutcome::Ending::Failed &&
                            (outcome.state == LoadState::SerialCounterUsedUp ||
                             outcome.state == LoadState::SerialCounterNotSaved);
  return namesCounter ? FormatName(text, SerialCounterName(counter)) : text;
}

LoadOutcome RunLoad(LoadContext& c) {
  if (c.host.ResetParametersChecked() &&
      c.host.Ask(c.Text(text::kSettingsWillBeErased), message_flags::kWarnYesNo) == Answer::No) {
    return {LoadOutcome::Ending::NotStarted, LoadState::NoFailure, std::nullopt};
  }
  return c.run.target == LoadTarget::Delegate ? RunBootstrapLoad(c) : RunDirectLoad(c);
}

void RequestStop(RunState& run, RunHost& host, const LanguageLibrary& texts) {
  if (!run.LoadRunning) return;
  if (host.Ask(texts.FetchText(text::kAreYouSure, 256), message_flags::kAskYesNo) != Answer::Yes) {
    return;
  }
  if (run.PartiallyLoaded) {
    host.Ask(texts.FetchText(text::kPartiallyLoaded, 256), message_flags::kWarning);
  }
  run.Fail(LoadState::StoppedByUser);
}

}  // namespace orv
