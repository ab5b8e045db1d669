// The common start and end of a load run, and what the Start/Stop button runs.
#include <utility>

#include "core/text_format.h"
#include "core/utf8_path.h"
#include "sequences/finish_bootstrap.h"
#include "sequences/load_steps.h"
#include "sequences/serial_counter.h"
#include "sequences/text_ids.h"
#include "sequences/unit_read.h"

namespace orv {
namespace load_steps {

void RunStart(LoadContext& c, RunKind kind) {
  c.run.LoadRunning = true;
  c.run.PartiallyLoaded = false;
  c.run.WholeImageWritten = false;
  c.run.loadState = LoadState::NoFailure;
  c.run.finding.reset();
  c.run.unusedSerial.reset();
  c.run.serialBefore.reset();
  c.run.serialAfter.reset();
  if (kind != RunKind::Direct) c.run.AbortRequested = false;
  c.host.SetRunControls(true, c.Text(text::kStop));
}

LoadOutcome RunEnd(LoadContext& c, RunKind kind, const EndText& endText) {
  // The bootstrap runs hold their texts in 512 characters to their very end.
  const bool bootstrap = kind != RunKind::Direct;
  const std::size_t capacity = bootstrap ? 512 : 256;
  c.host.HideStatusWindow();
  SetDtr(c, false);
  SetRts(c, false);
  c.worker.SetReceiveCallback(nullptr);
  c.worker.SetLineSpeed(1200, false);
  c.host.SetRunControls(false, c.Text(text::kStart));
  // Decided here, after the pumped waits above: the status line and the
  // outcome tell the same.
  LoadOutcome outcome;
  outcome.ending = LoadOutcome::Ending::Done;
  outcome.unusedSerial = c.run.unusedSerial;
  outcome.serialBefore = c.run.serialBefore;
  outcome.serialAfter = c.run.serialAfter;
  if (c.run.AbortRequested) {
    const bool stopped =
        c.run.loadState == LoadState::StoppedByUser || c.run.loadState == LoadState::NoFailure;
    outcome.ending = stopped ? LoadOutcome::Ending::Stopped : LoadOutcome::Ending::Failed;
    outcome.state = c.run.loadState;
    outcome.finding = c.run.finding;
    outcome.stoppedWritten = c.run.loadState == LoadState::StoppedByUser && c.run.WholeImageWritten;
    // The counter's endings leave the unit with its whole new firmware: the
    // load did not fail, only the numbering, and the status line says so.
    const bool firmwareInPlace = c.run.loadState == LoadState::SerialCounterUsedUp ||
                                 c.run.loadState == LoadState::SerialCounterNotSaved;
    if (bootstrap && !c.adapterPresent && c.run.loadState != LoadState::NoFailure &&
        !firmwareInPlace) {
      const int failed = kind == RunKind::Read ? text::kReadFailed : text::kLoadFailed;
      c.host.Ask(c.Text(failed, capacity), message_flags::kInformation);
    }
  }
  // The backup made before this load is named once, at the load's end.
  outcome.backupFile = std::exchange(c.run.backupFile, std::nullopt);
  c.host.ShowStatusLine(endText ? endText(outcome)
                                : OutcomeText(c.texts, outcome, c.image.kind, capacity));
  if (!bootstrap) c.host.ProcessEvents();
  c.run.AbortRequested = false;
  c.run.LoadRunning = false;
  if (bootstrap) c.host.ProcessEvents();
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
  // The load did not run: the backup before it tells how it ended.
  if (outcome.backupFailed) {
    return FormatName(texts.FetchText(text::kBackupFailed, capacity),
                      ReadOutcomeText(texts, outcome, false, capacity));
  }
  // The failed read-back names the address and the values, the counter's
  // outcomes the counter.
  std::string text = outcome.StatusText(texts.FetchText(outcome.TextId(), capacity));
  const bool namesCounter = outcome.ending == LoadOutcome::Ending::Failed &&
                            (outcome.state == LoadState::SerialCounterUsedUp ||
                             outcome.state == LoadState::SerialCounterNotSaved);
  if (namesCounter) text = FormatName(text, SerialCounterWords(texts, counter));
  if (outcome.backupFile) {
    const auto name = PathToUtf8(PathFromUtf8(*outcome.backupFile).filename());
    text += ' ' + FormatName(texts.FetchText(text::kBackupSaved, capacity), name);
  }
  return text;
}

LoadOutcome RunLoad(LoadContext& c) {
  if (c.host.ResetParametersChecked() &&
      c.host.Ask(c.Text(text::kSettingsWillBeErased), message_flags::kWarnYesNo) == Answer::No) {
    return {};  // not started
  }
  if (c.run.target == LoadTarget::Central) return RunDirectLoad(c);
  // A load that would be refused anyway is refused at once, without a backup.
  if (c.backup && load_steps::BootstrapLoadRefusal(c) == LoadState::NoFailure) {
    if (auto failed = BackUpUnit(c, *c.backup)) return *failed;
  }
  return RunBootstrapLoad(c);
}

void RequestStop(RunState& run, RunHost& host, const LanguageLibrary& texts) {
  if (!run.LoadRunning) return;
  if (host.Ask(texts.FetchText(text::kAreYouSure, 256), message_flags::kAskYesNo) != Answer::Yes) {
    return;
  }
  // Once every block is written the unit is not partly loaded: it holds the
  // whole image, unchecked and not started.
  if (run.WholeImageWritten) {
    host.Ask(texts.FetchText(text::kStopWrittenUnchecked, 512), message_flags::kWarning);
  } else if (run.PartiallyLoaded) {
    host.Ask(texts.FetchText(text::kPartiallyLoaded, 256), message_flags::kWarning);
  }
  run.Fail(LoadState::StoppedByUser);
}

}  // namespace orv
