// Restart and serial number after a bootstrap load. From here on the program
// talks to the unit's resident firmware in unit frames.
#include "sequences/finish_bootstrap.h"

#include "core/setting_names.h"
#include "core/text_format.h"
#include "sequences/boot_loader_steps.h"
#include "sequences/serial_counter.h"
#include "sequences/text_ids.h"
#include "sequences/unit_identity.h"

namespace orv {
namespace {

using namespace load_steps;

constexpr std::size_t kCapacity = kBootstrapTextCapacity;
constexpr int kResetAckPolls = 400;  // the parameter reset takes up to 8 s
constexpr int kSerialAckPolls = 200;

bool ResetParameters(LoadContext& c) {
  return Exchange(c, {serial::UnitCommand::ResetParameters}, Purge::Receive,
                  {kResetAckPolls, Acknowledged(), true});
}

bool WriteSerialNumber(LoadContext& c, std::uint32_t number) {
  return Exchange(c, serial::WriteSerialNumberRequest(number), Purge::Both,
                  {kSerialAckPolls, Acknowledged(), true});
}

enum class Numbering {
  Given,            // the unit holds the number, and the counter stands at it or beyond
  NotAcknowledged,  // the unit did not take the number; it went back, or is recorded unused
  UsedUp,           // the counter has no number left; nothing was sent
  NotSaved,         // the store could not take a number from the counter; nothing was sent
};

// After an unacknowledged number: whether the unit holds it all the same
// (the acknowledgement was lost on the line), holds none, or cannot say.
enum class Holding { Number, None, Unknown };
Holding WhatTheUnitHolds(LoadContext& c, std::uint32_t number) {
  Exchange(c, {serial::UnitCommand::Identify}, Purge::Receive,
           {kIdentifyPolls, IdentifyReplyComplete(), true});
  const auto identity = DecodeIdentifyReply(c.reply);
  if (!identity) return Holding::Unknown;
  if (identity->serialNumber == number) return Holding::Number;
  const bool none =
      identity->serialNumber == kNoSerialNumber || identity->serialNumber == kUnsetSerialNumber;
  return none ? Holding::None : Holding::Unknown;
}

// Gives the unit the counter's next number. The number is taken first (the
// counter moves to it under the store's lock, and the lock is let go before
// the unit is spoken to), so no other load, here or in another copy of the
// program, can send it too. A number the unit did not take goes back only
// while no other load has taken one since; otherwise it stays unused.
Numbering NumberTheUnit(LoadContext& c, std::uint32_t& given) {
  const SerialTake take =
      TakeNextSerialNumber(c.settings, c.image.kind, kSerialCounterStartForLoadRun);
  if (take.refusal == SerialTake::Refusal::UsedUp) return Numbering::UsedUp;
  if (!take.taken) {
    // The store's own words say why: a read-only file, another copy holding it.
    if (take.storeError) c.host.Ask(take.storeError->message, message_flags::kError);
    return Numbering::NotSaved;
  }
  const TakenSerialNumber& taken = *take.taken;
  if (WriteSerialNumber(c, taken.number)) {
    given = taken.number;
    return Numbering::Given;
  }
  switch (WhatTheUnitHolds(c, taken.number)) {
    case Holding::Number:
      given = taken.number;
      return Numbering::Given;
    case Holding::None:
      if (ReturnSerialNumber(c.settings, taken)) return Numbering::NotAcknowledged;
      break;
    case Holding::Unknown:
      break;
  }
  c.run.unusedSerial = taken.number;
  return Numbering::NotAcknowledged;
}

// The number the unit reported and the one it leaves the run with, for the
// host and the run's outcome.
void ReportSerialNumber(LoadContext& c, std::uint32_t reported, std::uint32_t final) {
  c.run.serialBefore = reported;
  c.run.serialAfter = final;
  c.host.OnSerialNumber(reported, final);
}

}  // namespace

bool SerialCounterLeft(LoadContext& c) {
  return SerialCounterHasNumbers(c.settings, c.image.kind);
}

LoadOutcome FinishBootstrapLoad(LoadContext& c) {
  c.host.OnPhase(LoadPhase::Restart);
  // The unit holds the whole image and is started now: a Stop from here on
  // gets neither the "partially loaded" nor the "not started" warning.
  c.run.PartiallyLoaded = false;
  c.run.WholeImageWritten = false;
  Restart(c, text::kRestartByHand);

  if (c.host.ResetParametersChecked() && !ResetParameters(c)) {
    c.run.Fail(LoadState::NoContactAfterRestart);
    return RunEnd(c, RunKind::Bootstrap);
  }

  c.host.OnPhase(LoadPhase::SerialNumber);
  const auto identity = IdentifyRestartedUnit(c);
  if (!identity) {
    c.run.Fail(LoadState::NoLoaderContact);
    return RunEnd(c, RunKind::Bootstrap);
  }
  // The restarted unit names the version it runs. After a read-back that
  // found the file's version in its memory, another one means the unit does
  // not run what it holds. It is numbered all the same (the number belongs
  // to the unit, not to its firmware); the run then ends on the version.
  std::optional<VerifyFinding> otherVersion;
  if (c.verifyAfterLoad && identity->version != c.image.FirmwareVersion()) {
    otherVersion = {VerifyFinding::Kind::Version, 0, identity->version, c.image.FirmwareVersion()};
  }

  std::uint32_t serialNumber = identity->serialNumber;
  int finalText = text::kKeptSerial;
  if (serialNumber == kNoSerialNumber || serialNumber == kUnsetSerialNumber) {
    c.host.ShowStatusWindow(c.Text(text::kWritingSerial, kCapacity));
    c.host.ProcessEvents();
    finalText = text::kReceivedSerial;
    const Numbering numbering = NumberTheUnit(c, serialNumber);
    if (numbering != Numbering::Given) {
      // The unit kept what it reported; the record says so.
      ReportSerialNumber(c, identity->serialNumber, identity->serialNumber);
      c.run.Fail(numbering == Numbering::UsedUp     ? LoadState::SerialCounterUsedUp
                 : numbering == Numbering::NotSaved ? LoadState::SerialCounterNotSaved
                                                    : LoadState::SerialWriteFailed);
      return RunEnd(c, RunKind::Bootstrap);
    }
  }
  ReportSerialNumber(c, identity->serialNumber, serialNumber);

  c.host.HideStatusWindow();
  SetRts(c, false);
  c.host.Ask(FormatSerialNumber(c.Text(finalText, kCapacity), serialNumber),
             message_flags::kInformation);
  // A counter that could not be saved is told first: the next unit could get
  // the same number.
  if (otherVersion && c.run.loadState != LoadState::SerialCounterNotSaved) {
    c.run.FailVerify(*otherVersion);
  }
  return RunEnd(c, RunKind::Bootstrap);
}

}  // namespace orv
