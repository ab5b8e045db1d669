#pragma once
// Finding out which unit is attached (the Konfigurera menu item): the line
// sequence that puts the unit into its answering state, Identify, and for a
// central unit of version 2.10 or later its data channel. Leaves the port at
// 9600 baud with RTS on and the reply buffer installed for the page handlers.
#include <cstdint>
#include <string>

#include "sequences/unit_link.h"

namespace orv {

enum class IdentifyOutcome {
  Busy,             // another exchange is under way; nothing was done
  PortUnavailable,  // the port could not be opened; the caller shows message 540
  Failed,           // message 401 was shown and RTS dropped
  NoPage,           // unit type 0: nothing shown, RTS stays on
  Central,
  Delegate,
};

enum class DataChannelRead {
  NotAttempted,  // not a central unit, or the identification failed before
  Disabled,      // a central unit below 2.10: neither read nor offered
  Read,
  Failed,  // part of an Identify that failed
};

struct IdentifyResult {
  IdentifyOutcome outcome = IdentifyOutcome::Failed;
  int unitType = -1;  // -1 when no reply was decoded
  std::uint32_t serialNumber = 0;
  std::string serialText;     // "%08lu"; empty when no reply was decoded
  std::uint16_t version = 0;  // in hundredths: 210 is 2.10
  DataChannelRead channelRead = DataChannelRead::NotAttempted;
  int dataChannel = -1;
};

// Units of this version and later keep a data channel.
inline constexpr std::uint16_t kDataChannelMinimumVersion = 210;
inline constexpr std::uint32_t kConfigurationBaud = 9600;

// comPort is the ComPortUpd setting. A central unit whose data channel
// cannot be read fails the identification after its serial number was
// decoded: beforeMessage sees that number before message 401.
IdentifyResult IdentifyUnit(UnitLink& link, int comPort,
                            const BeforeMessage<IdentifyResult>& beforeMessage = {});

}  // namespace orv
