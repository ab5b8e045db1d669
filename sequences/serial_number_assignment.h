#pragma once
// Giving the attached unit a new serial number: the next free number from
// the unit type's counter, and the write with its acknowledgement.
#include <cstdint>
#include <optional>
#include <string>

#include "core/firmware_file.h"
#include "core/result.h"
#include "core/settings_store.h"
#include "sequences/serial_numbers.h"
#include "sequences/unit_link.h"

namespace orv {

// The counter (created with 0 when missing) plus one, passing over the
// no-number mark; the counter itself is not changed.
Result<std::uint32_t> ProposeNextFreeSerialNumber(SettingsStore& settings, FirmwareKind counter);

struct SerialWriteRequest {
  std::int64_t number = 0;  // as the operator gave it; checked before anything is sent
  // The counter the written number may become the base of, if any.
  std::optional<FirmwareKind> counter;
  // The number is the counter's unedited proposal, or the operator asked for
  // it to be the counter's base: once the unit has it, the counter holds it.
  bool advanceCounter = false;
};

enum class SerialWriteOutcome {
  Busy,     // another exchange is under way; nothing was done
  Invalid,  // message 404 or 405, nothing sent
  Refused,  // message 403; the counter unchanged
  Written,  // message 402
};

struct SerialWriteResult {
  SerialWriteOutcome outcome = SerialWriteOutcome::Refused;
  std::uint32_t serialNumber = 0;
  std::string serialText;  // "%08lu", once written
  bool counterWritten = false;
  std::optional<Error> counterError;  // the counter could not be written
};

// beforeMessage sees the written number before message 402.
SerialWriteResult SaveSerialNumber(UnitLink& link, SettingsStore& settings,
                                   const SerialWriteRequest& request,
                                   const BeforeMessage<SerialWriteResult>& beforeMessage = {});

}  // namespace orv
