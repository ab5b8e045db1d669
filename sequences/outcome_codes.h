#pragma once
// The number a load's outcome is known by outside the program: orvload's
// exit status, and the production record's code for the window's loads too.
// Scripts rely on them, so the numbers never change meaning.
#include <array>

#include "sequences/run_state.h"

namespace orv {

inline constexpr int kOutcomeDone = 0;
// The port vanished or failed a read during a load that did not end done:
// that, not what the run made of the silence, is the load's code.
inline constexpr int kOutcomePortFailed = 20;

struct OutcomeCode {
  LoadState state;
  int code;
};
inline constexpr std::array<OutcomeCode, 14> kOutcomeCodes{{
    {LoadState::NoEcho, 10},
    {LoadState::EchoMismatch, 11},
    {LoadState::NoLoaderContact, 12},
    {LoadState::WriteFailed, 13},
    {LoadState::NoContactAfterRestart, 14},
    {LoadState::SerialWriteFailed, 15},
    {LoadState::StoppedByUser, 16},
    {LoadState::TargetMismatch, 17},
    {LoadState::NoFailure, 18},  // a question answered No or Cancel
    {LoadState::VerifyFailed, 22},
    {LoadState::SerialCounterUsedUp, 23},
    {LoadState::SerialCounterNotSaved, 24},
    {LoadState::UnitDiffers, 25},
    {LoadState::FileNotWritten, 26},
}};

// The code of a load that did not end done, by its state.
constexpr int CodeOf(LoadState state) {
  for (const OutcomeCode& row : kOutcomeCodes) {
    if (row.state == state) return row.code;
  }
  return CodeOf(LoadState::NoFailure);
}

// Done is 0; every other ending (stopped, refused at its start, failed) has
// its state's code.
inline int CodeOf(const LoadOutcome& outcome) {
  return outcome.done() ? kOutcomeDone : CodeOf(outcome.state);
}

}  // namespace orv
