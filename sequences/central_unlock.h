#pragma once
// The central unit's page: unlocking the unit and storing its data channel.
// Both send one request in the state the identification left and wait for
// the acknowledgement.
#include "sequences/unit_link.h"

namespace orv {

enum class CentralRequestOutcome {
  Busy,    // another exchange is under way; nothing sent
  Done,    // acknowledged: message 406 or 409
  Failed,  // message 407 or 408
};

// The Unlock button.
CentralRequestOutcome UnlockCentralUnit(UnitLink& link);

// Stores data channel index (0 = 5.61 MHz, 1 = 5.32 MHz) in the unit.
// beforeMessage sees Done or Failed before message 409 or 408.
CentralRequestOutcome StoreDataChannel(
    UnitLink& link, int index, const BeforeMessage<CentralRequestOutcome>& beforeMessage = {});

}  // namespace orv
