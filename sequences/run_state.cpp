#include "sequences/run_state.h"

#include "core/text_format.h"
#include "sequences/text_ids.h"

namespace orv {

int LoadOutcomeTextId(LoadState state) {
  switch (state) {
    case LoadState::NoEcho:
      return text::kNoEcho;
    case LoadState::EchoMismatch:
      return text::kEchoMismatch;
    case LoadState::NoLoaderContact:
      return text::kNoLoaderContact;
    case LoadState::WriteFailed:
      return text::kWriteFailed;
    case LoadState::NoContactAfterRestart:
      return text::kNoContactAfterRestart;
    case LoadState::SerialWriteFailed:
      return text::kSerialWriteFailed;
    case LoadState::TargetMismatch:
      return text::kTargetMismatch;
    case LoadState::SerialCounterUsedUp:
      return text::kSerialCounterUsedUp;
    case LoadState::SerialCounterNotSaved:
      return text::kSerialCounterNotSaved;
    case LoadState::VerifyFailed:
      return text::kVerifyFailed;
    case LoadState::UnitDiffers:
      return text::kUnitDiffers;
    case LoadState::FileNotWritten:
      return text::kFileNotWritten;
    case LoadState::StoppedByUser:
    case LoadState::NoFailure:
      break;
  }
  return text::kInterrupted;
}

int LoadOutcome::TextId() const {
  switch (ending) {
    case Ending::Done:
      return text::kLoadingDone;
    case Ending::Stopped:
      return stoppedWritten ? text::kStoppedWrittenUnchecked : text::kInterrupted;
    case Ending::NotStarted:
      return 0;
    case Ending::Failed:
      break;
  }
  if (finding && state == LoadState::VerifyFailed &&
      finding->kind == VerifyFinding::Kind::Version) {
    return text::kOldFirmwareStillRuns;
  }
  if (finding && state == LoadState::NoLoaderContact &&
      finding->kind == VerifyFinding::Kind::ReadsDisagree) {
    return text::kReadBackReadsDisagree;
  }
  return LoadOutcomeTextId(state);
}

std::string LoadOutcome::StatusText(std::string_view text) const {
  if (ending != Ending::Failed || !finding) return std::string(text);
  switch (finding->kind) {
    case VerifyFinding::Kind::Version:
      if (state != LoadState::VerifyFailed) break;
      return FormatVersions(text, finding->unitValue, finding->fileValue);
    case VerifyFinding::Kind::ReadsDisagree:
      if (state != LoadState::NoLoaderContact) break;
      return FormatAddress(text, finding->address);
    case VerifyFinding::Kind::Byte:
      // The read-back's and the compare's first differing byte.
      if (state != LoadState::VerifyFailed && state != LoadState::UnitDiffers) break;
      return FormatVerifyMismatch(text, finding->address,
                                  static_cast<std::uint8_t>(finding->unitValue),
                                  static_cast<std::uint8_t>(finding->fileValue));
  }
  return std::string(text);
}

}  // namespace orv
