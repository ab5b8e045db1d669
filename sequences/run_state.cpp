#include "sequences/run_state.h"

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
      return text::kInterrupted;
    case Ending::NotStarted:
      return 0;
    case Ending::Failed:
      break;
  }
  return LoadOutcomeTextId(state);
}

}  // namespace orv
