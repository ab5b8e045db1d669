#include "sequences/serial_number_assignment.h"

#include "core/text_format.h"
#include "sequences/text_ids.h"
#include "serial/sercom.h"

namespace orv {
namespace {

// The counter step of a save, before anything is sent: none when the
// counter stays as it is.
SerialTake TakeFromCounter(SettingsStore& settings, const SerialWriteRequest& request,
                           std::uint32_t number) {
  switch (request.use) {
    case CounterUse::Proposal:
      return TakeProposedSerialNumber(settings, *request.counter, number);
    case CounterUse::Next:
      return TakeNextSerialNumber(settings, *request.counter, kSerialCounterStartForNextAvailable);
    case CounterUse::NewBase:
      return SetSerialCounterBase(settings, *request.counter, number);
    case CounterUse::None:
      break;
  }
  return {};
}

}  // namespace

SerialWriteResult SaveSerialNumber(UnitLink& link, SettingsStore& settings,
                                   const SerialWriteRequest& request,
                                   const BeforeMessage<SerialWriteResult>& beforeMessage) {
  SerialWriteResult result;
  ExchangeHold hold(link.gate);
  if (!hold.held()) {
    result.outcome = SerialWriteOutcome::Busy;
    return result;
  }
  const bool fromCounter = request.counter && request.use != CounterUse::None;
  const bool typed = !(fromCounter && request.use == CounterUse::Next);
  if (typed && (request.number < 1 || request.number > kHighestSerialNumber)) {
    result.outcome = SerialWriteOutcome::Invalid;
    link.host.Ask(link.Text(text::kInvalidSerial), message_flags::kError);
    return result;
  }
  if (typed && !GivableSerialNumber(static_cast<std::uint32_t>(request.number))) {
    result.outcome = SerialWriteOutcome::Invalid;
    link.host.Ask(link.Text(text::kSerialMarksNoNumber), message_flags::kError);
    return result;
  }

  // The counter moves before the number is sent, under the store's lock,
  // so no other copy of the program sends the same number meanwhile.
  std::optional<TakenSerialNumber> taken;
  std::uint32_t serial = typed ? static_cast<std::uint32_t>(request.number) : 0;
  if (fromCounter) {
    const SerialTake take = TakeFromCounter(settings, request, serial);
    switch (take.refusal) {
      case SerialTake::Refusal::None:
        break;
      case SerialTake::Refusal::GivenOut:
        result.outcome = SerialWriteOutcome::GivenOut;
        link.host.Ask(FormatSerialNumber(link.Text(text::kProposalGivenOut), serial),
                      message_flags::kError);
        return result;
      case SerialTake::Refusal::UsedUp:
        result.outcome = SerialWriteOutcome::CounterUsedUp;
        link.host.Ask(FormatName(link.Text(text::kSerialCounterUsedUp, 512),
                                 SerialCounterWords(link.texts, *request.counter)),
                      message_flags::kError);
        return result;
      case SerialTake::Refusal::Store:
        result.outcome = SerialWriteOutcome::CounterNotSaved;
        result.counterError = take.storeError;
        link.host.Ask(take.storeError->message, message_flags::kError);
        return result;
    }
    taken = take.taken;
    serial = taken->number;
  }
  result.serialNumber = serial;

  if (!AcknowledgedExchange(link, serial::WriteSerialNumberRequest(serial))) {
    result.outcome = SerialWriteOutcome::Refused;
    if (taken && !ReturnSerialNumber(settings, *taken)) result.unusedSerial = serial;
    link.host.Ask(link.Text(text::kSerialWriteRefused), message_flags::kError);
    return result;
  }
  result.counterWritten = taken.has_value();
  result.serialText = FormatSerialNumber("%08lu", serial);
  result.outcome = SerialWriteOutcome::Written;
  if (beforeMessage) beforeMessage(result);
  link.host.Ask(link.Text(text::kSerialWritten), message_flags::kInformation);
  return result;
}

}  // namespace orv
