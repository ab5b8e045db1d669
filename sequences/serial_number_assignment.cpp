#include "sequences/serial_number_assignment.h"

#include <algorithm>

#include "core/text_format.h"
#include "sequences/text_ids.h"
#include "serial/sercom.h"

namespace orv {

Result<std::uint32_t> ProposeNextFreeSerialNumber(SettingsStore& settings, FirmwareKind counter) {
  auto last =
      settings.ReadIntegerOrCreate(SerialCounterName(counter), kSerialCounterStartForNextAvailable);
  if (!last) return last.error();
  // A counter edited to a negative value still gives a number the entry can hold.
  auto next = std::max<std::int64_t>(std::int64_t{*last} + 1, 0);
  // 0xFFFFFE reads back as "no number": the next one up is proposed instead.
  if (next == kUnsetSerialNumber) ++next;
  return static_cast<std::uint32_t>(next);
}

SerialWriteResult SaveSerialNumber(UnitLink& link, SettingsStore& settings,
                                   const SerialWriteRequest& request,
                                   const BeforeMessage<SerialWriteResult>& beforeMessage) {
  SerialWriteResult result;
  ExchangeHold hold(link.gate);
  if (!hold.held()) {
    result.outcome = SerialWriteOutcome::Busy;
    return result;
  }
  if (request.number < 1 || request.number > kHighestSerialNumber) {
    result.outcome = SerialWriteOutcome::Invalid;
    link.host.Ask(link.Text(text::kInvalidSerial), message_flags::kError);
    return result;
  }
  const auto serial = static_cast<std::uint32_t>(request.number);
  if (!GivableSerialNumber(serial)) {
    result.outcome = SerialWriteOutcome::Invalid;
    link.host.Ask(link.Text(text::kSerialMarksNoNumber), message_flags::kError);
    return result;
  }
  result.serialNumber = serial;

  if (!AcknowledgedExchange(link, serial::WriteSerialNumberRequest(serial))) {
    result.outcome = SerialWriteOutcome::Refused;
    link.host.Ask(link.Text(text::kSerialWriteRefused), message_flags::kError);
    return result;
  }

  if (request.advanceCounter && request.counter) {
    // Another copy of the program may be taking numbers from the same counter.
    auto written = settings.UpdateInteger(
        SerialCounterName(*request.counter), kSerialCounterStartForNextAvailable,
        [serial](std::int32_t) { return static_cast<std::int32_t>(serial); });
    if (written)
      result.counterWritten = true;
    else
      result.counterError = written.error();
  }
  result.serialText = FormatSerialNumber("%08lu", serial);
  result.outcome = SerialWriteOutcome::Written;
  if (beforeMessage) beforeMessage(result);
  link.host.Ask(link.Text(text::kSerialWritten), message_flags::kInformation);
  return result;
}

}  // namespace orv
