#pragma once
// How a simulated unit is set up, and the `sim:` port name that carries it:
//
//   sim:KIND[,key=value]...       KIND is delegate or central
//
//   cpu=A0|A1|E0|E1               processor (default E1)
//   cable=adapter|null-modem      (default adapter)
//   serial=N                      serial number, decimal (default 0)
//   version=X.YY                  firmware in the EEPROM (default 2.00 / 2.10)
//   held=X.YY                     central: delegate firmware it holds (default 1.10;
//                                 none: holds none)
//   firmware=valid|damaged|foreign|none
//                                 state of the EEPROM image (default valid); foreign:
//                                 runnable firmware of the version whose bytes all
//                                 differ from a file of that version
//   identify=11|13|16             length of the Identify reply (default 16)
//   self-check=on|off             on: the resident firmware starts only when the sum of
//                                 its EEPROM image holds; off: it runs whatever image it
//                                 holds as long as its reset vector ($FFFE) is not erased,
//                                 and reports the version found at $FFD4 (default on)
//   channel=0|1                   central: data channel (default 0)
//   write-cycle-ms=N              EEPROM write cycle time (default 5)
//   state=FILE                    EEPROM, serial number and settings persist in FILE;
//                                 an existing FILE wins over the options above
//   log=FILE                      every byte on the wire, with time and direction
//   id=TEXT                       a name of the unit's own, so that one command can
//                                 load several: sim:delegate,id=1 and sim:delegate,id=2
//                                 are two units (each with its own state= and log= files)
//   seed=N                        for the random faults (default 1)
//   clock=real|virtual            virtual: the command line runs the whole command
//                                 in simulated time, same bytes and waits, without
//                                 waiting them out (default real)
// Faults:
//   ber-to-unit=R, ber-to-host=R      bit error rate per data bit
//   drop-to-unit=R, drop-to-host=R    dropped byte rate
//   noise-to-unit=R, noise-to-host=R  rate of bytes with a framing error
//   mute                              the resident firmware never answers
//   stuck-cell=ADDR                   bus address (hex with 0x, or decimal) of an
//                                     EEPROM cell whose write cycle never completes
//   weak-cell=ADDR[:MASK]             bus address of a worn EEPROM cell: its write cycle
//                                     completes in time, but the bits of MASK (hex with
//                                     0x, or decimal; default 0x01) keep their old value
//   power-loss-ms=N                   the unit loses power N ms after the port opened
//   pull-ms=N                         the cable is pulled from the host's port N ms after
//                                     it opened: the port reports that it has gone away
//   refuse-serial                     the resident firmware answers WriteSerialNumber
//                                     with a refusal and keeps its number
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/processors.h"
#include "core/result.h"
#include "sim/cable.h"
#include "sim/sim_time.h"
#include "sim/unit_firmware.h"
#include "sim/wire.h"

namespace orv::sim {

enum class ImageState : std::uint8_t { kValid, kDamaged, kForeign, kNone };

struct FaultPlan {
  LineFaults to_unit;
  LineFaults to_host;
  bool mute = false;
  std::optional<std::uint16_t> stuck_cell;  // bus address
  struct WeakCell {
    std::uint16_t address;  // bus address
    std::uint8_t mask;      // bits that keep their old value
  };
  std::optional<WeakCell> weak_cell;
  std::optional<SimTime> power_loss_at;
  std::optional<SimTime> pulled_at;  // the host's port, not the unit
  bool refuse_serial = false;
};

struct UnitOptions {
  UnitKind kind = UnitKind::kDelegate;
  Processor cpu = kDefaultProcessor;
  CableKind cable = CableKind::kLoaderAdapter;
  std::uint32_t serial_number = 0;
  std::optional<std::uint16_t> version;  // default by kind
  std::optional<std::uint16_t> held_version = 110;
  ImageState image = ImageState::kValid;
  int identify_length = 16;
  bool self_check = true;
  std::uint8_t data_channel = 0;
  SimTime write_cycle = std::chrono::milliseconds{5};
  std::string id;
  std::string state_file;
  std::string log_file;
  std::uint32_t seed = 1;
  bool virtual_clock = false;  // chosen by whoever makes the worker's clock
  FaultPlan faults;

  std::uint16_t EffectiveVersion() const {
    return version.value_or(kind == UnitKind::kCentral ? 210 : 200);
  }
};

inline constexpr std::string_view kSimPrefix = "sim:";

// Parses a port name that starts with "sim:".
Result<UnitOptions> ParseUnitName(std::string_view name);
// A "sim:" name that asks for the virtual clock.
bool WantsVirtualClock(std::string_view port_name);

// Units opened side by side keep their state and their wire log apart: the
// first state= or log= file that two of the names give, if any.
std::optional<std::string> FileOfTwoUnits(std::span<const std::string> port_names);

}  // namespace orv::sim
