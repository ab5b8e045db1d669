#pragma once
// Giving the attached unit a new serial number on the configuration pages
// (and orvload set-serial): a typed number, or one from the unit type's
// counter, and the write with its acknowledgement.
#include <cstdint>
#include <optional>
#include <string>

#include "core/firmware_file.h"
#include "core/result.h"
#include "core/settings_store.h"
#include "sequences/serial_counter.h"
#include "sequences/serial_numbers.h"
#include "sequences/unit_link.h"

namespace orv {

// What the save does with the counter.
enum class CounterUse {
  None,      // a typed number: the counter stays as it is
  Proposal,  // the counter's unedited proposal: taken if still the next, else refused
  Next,      // whatever the counter's next number is at the save (orvload set-serial --next)
  NewBase,   // the typed number becomes the counter's base, also below what it holds
};

struct SerialWriteRequest {
  std::int64_t number = 0;  // as the operator gave it; checked before anything is sent
  // The counter the number comes from or becomes the base of, if any.
  std::optional<FirmwareKind> counter;
  CounterUse use = CounterUse::None;
};

enum class SerialWriteOutcome {
  Busy,             // another exchange is under way; nothing was done
  Invalid,          // message 404 or 405, nothing sent
  GivenOut,         // the proposal went to another unit meanwhile: message 423, nothing sent
  CounterUsedUp,    // message 467, nothing sent
  CounterNotSaved,  // the store refused the counter (its reason shown), nothing sent
  Refused,          // message 403; a number taken from the counter went back or is unused
  Written,          // message 402
};

struct SerialWriteResult {
  SerialWriteOutcome outcome = SerialWriteOutcome::Refused;
  std::uint32_t serialNumber = 0;
  std::string serialText;                     // "%08lu", once written
  bool counterWritten = false;                // the counter holds the written number
  std::optional<Error> counterError;          // with CounterNotSaved
  std::optional<std::uint32_t> unusedSerial;  // taken, refused by the unit, not given back
};

// beforeMessage sees the written number before message 402.
SerialWriteResult SaveSerialNumber(UnitLink& link, SettingsStore& settings,
                                   const SerialWriteRequest& request,
                                   const BeforeMessage<SerialWriteResult>& beforeMessage = {});

}  // namespace orv
