#include "sequences/serial_number_assignment.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/setting_names.h"
#include "core/text_format.h"
#include "sequences/text_ids.h"
#include "serial/sercom.h"

namespace orv {
namespace {

const std::string_view* CounterName(ConfigPage page) {
  switch (page) {
    case ConfigPage::Central:
      return &kSettingNames.centralSerial;
    case ConfigPage::Delegate:
      return &kSettingNames.delegateSerial;
    case ConfigPage::Other:
      break;
  }
  return nullptr;
}

}  // namespace

Result<std::optional<std::uint32_t>> ProposeNextFreeSerialNumber(SettingsStore& settings,
                                                                 ConfigurationState& state) {
  auto* controls = state.Controls(state.activePage);
  if (!controls) return std::optional<std::uint32_t>{};
  auto counter = settings.ReadIntegerOrCreate(*CounterName(state.activePage),
                                              kSerialCounterStartForNextAvailable);
  if (!counter) return counter.error();
  // A counter edited to a negative value still gives a number the entry can hold.
  auto next = std::max<std::int64_t>(std::int64_t{*counter} + 1, 0);
  // 0xFFFFFE reads back as "no number": the next one up is proposed instead.
  if (next == kUnsetSerialNumber) ++next;
  controls->entry = static_cast<double>(next);
  controls->saveEnabled = true;
  state.NextFreeProposed = true;
  return std::optional<std::uint32_t>{static_cast<std::uint32_t>(next)};
}

void SerialEntryEntered(ConfigurationState& state) {
  state.NextFreeProposed = false;
  if (auto* controls = state.Controls(state.activePage)) {
    controls->baseCheckEnabled = true;
    controls->saveEnabled = true;
  }
}

SerialWriteResult SaveSerialNumber(UnitLink& link, SettingsStore& settings,
                                   ConfigurationState& state, ConfigPage sender) {
  SerialWriteResult result;
  ExchangeHold hold(link.gate);
  if (!hold.held()) {
    result.outcome = SerialWriteOutcome::Busy;
    return result;
  }
  // The entry is a real number; the unit takes whole numbers. NaN fails too.
  const auto* entryControls = state.Controls(sender);
  const double entry = entryControls ? entryControls->entry : 0;
  const double value = std::trunc(entry);
  if (!(value >= 1 && value <= kHighestSerialNumber)) {
    result.outcome = SerialWriteOutcome::Invalid;
    link.host.Ask(link.Text(text::kInvalidSerial), message_flags::kError);
    return result;
  }
  const auto serial = static_cast<std::uint32_t>(value);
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

  if (state.NextFreeProposed || state.central.baseChecked || state.delegate.baseChecked) {
    state.NextFreeProposed = false;
    if (const auto* name = CounterName(state.activePage)) {
      // Another copy of the program may be taking numbers from the same counter.
      auto written = settings.UpdateInteger(
          *name, kSerialCounterStartForNextAvailable,
          [serial](std::int32_t) { return static_cast<std::int32_t>(serial); });
      if (written)
        result.counterWritten = true;
      else
        result.counterError = written.error();
    }
    state.central.baseChecked = false;
    state.delegate.baseChecked = false;
  }
  state.central.baseCheckEnabled = false;
  state.delegate.baseCheckEnabled = false;
  state.centralSerialText = FormatSerialNumber("%08lu", serial);
  state.delegateSerialText = state.centralSerialText;
  state.NotifyChanged();
  link.host.Ask(link.Text(text::kSerialWritten), message_flags::kInformation);
  state.central.saveEnabled = false;
  state.delegate.saveEnabled = false;
  result.outcome = SerialWriteOutcome::Written;
  return result;
}

}  // namespace orv
