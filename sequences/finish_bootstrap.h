#pragma once
#include "sequences/load_context.h"
#include "sequences/serial_numbers.h"

namespace orv {

// After the last block: restart the unit into its new firmware, reset its
// parameters when asked, make sure it has a serial number, and end the run.
LoadOutcome FinishBootstrapLoad(LoadContext& context);

// Whether the counter still has a number to give (an absent one has).
bool SerialCounterLeft(LoadContext& context);

}  // namespace orv
