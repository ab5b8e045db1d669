// Restart and serial number after a bootstrap load. From here on the program
// talks to the unit's resident firmware in unit frames.
#include "sequences/finish_bootstrap.h"

#include "core/setting_names.h"
#include "core/text_format.h"
#include "sequences/load_steps.h"
#include "sequences/text_ids.h"
#include "sequences/unit_identity.h"

namespace orv {
namespace {

using namespace load_steps;

constexpr std::size_t kCapacity = 512;
constexpr milliseconds kPowerOffWait{2000};    // the adapter keeps the unit off this long
constexpr milliseconds kPowerOnWait{4000};     // the new firmware starts up
constexpr milliseconds kIdentifySettle{1024};  // after the identify wait, in any case
constexpr int kResetAckPolls = 400;            // the parameter reset takes up to 8 s
constexpr int kIdentifyPolls = 200;
constexpr int kSerialAckPolls = 200;

void Restart(LoadContext& c) {
  // The unit holds the whole image: a Stop from here on leaves it fully
  // programmed, so it gets no "partially loaded" warning.
  c.run.PartiallyLoaded = false;
  if (c.adapterPresent) c.host.ShowStatusWindow(c.Text(text::kRestarting, kCapacity));
  SetRts(c, false);
  if (c.adapterPresent) {
    c.host.Sleep(kPowerOffWait);
  } else {
    c.host.Ask(c.Text(text::kRestartByHand, kCapacity), message_flags::kInformation);
    c.worker.OperatorDid(serial::OperatorStep::kPowerCycle);
  }
  SetRts(c, true);
  if (c.adapterPresent) c.host.Sleep(kPowerOnWait);
}

bool ResetParameters(LoadContext& c) {
  return Exchange(c, {serial::UnitCommand::ResetParameters}, Purge::Receive,
                  {kResetAckPolls, Acknowledged(), true});
}

bool WriteSerialNumber(LoadContext& c, std::uint32_t number) {
  return Exchange(c, serial::WriteSerialNumberRequest(number), Purge::Both,
                  {kSerialAckPolls, Acknowledged(), true});
}

enum class Numbering {
  Given,            // the unit took the number and the counter holds it
  NotAcknowledged,  // the unit did not take the number; the counter is unchanged
  UsedUp,           // the counter has no number left; nothing was sent
  NotSaved,         // the unit took the number, the counter could not be written
};

// Gives the unit the counter's next number. The counter is read, the unit
// written and the counter advanced under the store's update lock, so two
// loads (in this program or another) never give out the same number, and the
// counter moves only once the unit has acknowledged its number.
Numbering NumberTheUnit(LoadContext& c, std::uint32_t& given) {
  std::optional<std::uint32_t> written;
  bool usedUp = false;
  auto updated =
      c.settings.UpdateInteger(SerialCounterName(c.image.kind), kSerialCounterStartForLoadRun,
                               [&](std::int32_t last) -> std::int32_t {
                                 const auto next = NextSerialNumber(last);
                                 usedUp = !next;
                                 if (!next || !WriteSerialNumber(c, *next)) return last;
                                 written = *next;
                                 return static_cast<std::int32_t>(*next);
                               });
  if (written) {
    given = *written;
    // The next unit could get the same number: the run must not end done.
    return updated ? Numbering::Given : Numbering::NotSaved;
  }
  if (usedUp) return Numbering::UsedUp;
  // The store failed before anything was sent; its own words say why.
  if (!updated) c.host.Ask(updated.error().message, message_flags::kError);
  return Numbering::NotAcknowledged;
}

}  // namespace

bool SerialCounterLeft(LoadContext& c) {
  // An absent counter starts at 999; one the store cannot read is left to
  // the numbering, which reports it.
  const auto counter = c.settings.ReadInteger(SerialCounterName(c.image.kind));
  return !counter || NextSerialNumber(*counter).has_value();
}

LoadOutcome FinishBootstrapLoad(LoadContext& c) {
  c.host.OnPhase(LoadPhase::Restart);
  Restart(c);

  if (c.host.ResetParametersChecked() && !ResetParameters(c)) {
    c.run.Fail(LoadState::NoContactAfterRestart);
    return RunEnd(c, RunKind::Bootstrap);
  }

  c.host.OnPhase(LoadPhase::SerialNumber);
  c.host.ShowStatusWindow(c.Text(text::kVerifyingSerial, kCapacity));
  c.host.ProcessEvents();
  Exchange(c, {serial::UnitCommand::Identify}, Purge::Receive,
           {kIdentifyPolls, IdentifyReplyComplete(), true});
  c.host.Sleep(kIdentifySettle);
  const auto identity = DecodeIdentifyReply(c.reply);
  if (!identity) {
    c.run.Fail(LoadState::NoLoaderContact);
    return RunEnd(c, RunKind::Bootstrap);
  }
  // The restarted unit names the version it runs: another one than the
  // file's means the old firmware runs on.
  const std::uint16_t running = identity->version;
  if (running != c.image.FirmwareVersion()) {
    c.run.FailVerify({VerifyFinding::Kind::Version, 0, running, c.image.FirmwareVersion()});
    return RunEnd(c, RunKind::Bootstrap);
  }

  std::uint32_t serialNumber = identity->serialNumber;
  int finalText = text::kKeptSerial;
  if (serialNumber == kNoSerialNumber || serialNumber == kUnsetSerialNumber) {
    c.host.ShowStatusWindow(c.Text(text::kWritingSerial, kCapacity));
    c.host.ProcessEvents();
    finalText = text::kReceivedSerial;
    switch (NumberTheUnit(c, serialNumber)) {
      case Numbering::Given:
        break;
      case Numbering::NotAcknowledged:
        c.run.Fail(LoadState::SerialWriteFailed);
        return RunEnd(c, RunKind::Bootstrap);
      case Numbering::UsedUp:
        c.run.Fail(LoadState::SerialCounterUsedUp);
        return RunEnd(c, RunKind::Bootstrap);
      case Numbering::NotSaved:
        // The operator learns the number below; the status line says the rest.
        c.run.Fail(LoadState::SerialCounterNotSaved);
        break;
    }
  }
  c.host.OnSerialNumber(identity->serialNumber, serialNumber);

  c.host.HideStatusWindow();
  SetRts(c, false);
  c.host.Ask(FormatSerialNumber(c.Text(finalText, kCapacity), serialNumber),
             message_flags::kInformation);
  return RunEnd(c, RunKind::Bootstrap);
}

}  // namespace orv
