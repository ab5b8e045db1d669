#pragma once
// Giving the attached unit a new serial number from one of the configuration
// pages: the next free number from the page's counter, the entry, and the
// write with its acknowledgement.
#include <cstdint>
#include <optional>

#include "core/result.h"
#include "core/settings_store.h"
#include "sequences/configuration_state.h"
#include "sequences/serial_numbers.h"
#include "sequences/unit_link.h"

namespace orv {

// The next-free button of the active page: the page's counter (created with
// 0 when missing) plus one goes into its entry, and its save button is
// enabled. Nothing on any other page; the counter itself is not changed.
// The proposed number, nothing on another page, or the store's error.
Result<std::optional<std::uint32_t>> ProposeNextFreeSerialNumber(SettingsStore& settings,
                                                                 ConfigurationState& state);

// The operator entered the entry of the active page.
void SerialEntryEntered(ConfigurationState& state);

enum class SerialWriteOutcome {
  Busy,     // another exchange is under way; nothing was done
  Invalid,  // message 404, nothing sent
  Refused,  // message 403; counter, labels and controls unchanged
  Written,  // message 402
};

struct SerialWriteResult {
  SerialWriteOutcome outcome = SerialWriteOutcome::Refused;
  std::uint32_t serialNumber = 0;
  bool counterWritten = false;
  std::optional<Error> counterError;  // the counter could not be written
};

// A save button: sender is the page whose button was clicked and whose entry
// is written; the counter is that of the active page.
SerialWriteResult SaveSerialNumber(UnitLink& link, SettingsStore& settings,
                                   ConfigurationState& state, ConfigPage sender);

}  // namespace orv
