#pragma once
// The central unit's page: unlocking the unit and storing its data channel.
// Both send one request in the state the identification left and wait for
// the acknowledgement.
#include "sequences/configuration_state.h"
#include "sequences/unit_link.h"

namespace orv {

enum class CentralRequestOutcome {
  Ignored,  // the selection was changed by the program (tag 1): nothing sent
  Busy,     // another exchange is under way; nothing sent
  Done,     // acknowledged: message 406 or 409
  Failed,   // message 407 or 408
};

// The Unlock button.
CentralRequestOutcome UnlockCentralUnit(UnitLink& link);

// The data-channel radio group changed to index. On a refusal (or while
// another exchange runs) the selection goes back to UnitDataChannel.
CentralRequestOutcome StoreDataChannel(UnitLink& link, ConfigurationState& state, int index);

}  // namespace orv
