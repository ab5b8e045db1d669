#pragma once
#include "sequences/load_context.h"

namespace orv {

// After the last block: restart the unit into its new firmware, reset its
// parameters when asked, make sure it has a serial number, and end the run.
LoadOutcome FinishBootstrapLoad(LoadContext& context);

// Serial numbers are 24 bits; 0 and 0xFFFFFE mean the unit has none.
inline constexpr std::uint32_t kNoSerialNumber = 0;
inline constexpr std::uint32_t kUnsetSerialNumber = 0xFFFFFE;
inline constexpr std::uint32_t kHighestSerialNumber = 0xFFFFFF;

}  // namespace orv
