#include "sequences/central_unlock.h"

#include "sequences/text_ids.h"
#include "serial/sercom.h"

namespace orv {
namespace {

// The data-channel messages are held in a larger buffer than the others.
constexpr std::size_t kChannelMessageCapacity = 512;

}  // namespace

CentralRequestOutcome UnlockCentralUnit(UnitLink& link) {
  ExchangeHold hold(link.gate);
  if (!hold.held()) return CentralRequestOutcome::Busy;
  if (AcknowledgedExchange(link, {serial::UnitCommand::UnlockCentral})) {
    link.host.Ask(link.Text(text::kUnlocked), message_flags::kInformation);
    return CentralRequestOutcome::Done;
  }
  link.host.Ask(link.Text(text::kUnlockFailed), message_flags::kError);
  return CentralRequestOutcome::Failed;
}

CentralRequestOutcome StoreDataChannel(UnitLink& link, int index,
                                       const BeforeMessage<CentralRequestOutcome>& beforeMessage) {
  ExchangeHold hold(link.gate);
  if (!hold.held()) return CentralRequestOutcome::Busy;
  const bool stored = AcknowledgedExchange(
      link, {serial::UnitCommand::WriteDataChannel, static_cast<std::uint8_t>(index)});
  const auto outcome = stored ? CentralRequestOutcome::Done : CentralRequestOutcome::Failed;
  if (beforeMessage) beforeMessage(outcome);
  if (stored) {
    link.host.Ask(link.Text(text::kChannelSaved, kChannelMessageCapacity),
                  message_flags::kInformation);
  } else {
    link.host.Ask(link.Text(text::kChannelSaveFailed, kChannelMessageCapacity),
                  message_flags::kError);
  }
  return outcome;
}

}  // namespace orv
