#pragma once
// The cable between the host's serial port and a unit: the two directions
// of the wire, and what the port's modem lines do at the unit's end.
//
// With the loader adapter RTS powers the unit, and DTR on at the moment
// power comes starts it in bootstrap mode: DTR on, RTS on, DTR off starts a
// bootstrap; RTS off, RTS on with DTR off restarts it normally. A plain
// null-modem cable leaves the lines unconnected; the operator powers the
// unit and holds its SELECT key (or the cable's button) by hand, which the
// operator actions stand in for.
#include <cstdint>

#include "sim/sim_time.h"
#include "sim/wire.h"

namespace orv::sim {

enum class CableKind : std::uint8_t { kLoaderAdapter, kNullModem };

// The unit's supply and mode pins as the cable sees them.
class UnitPower {
 public:
  virtual ~UnitPower() = default;
  virtual void PowerOff(SimTime now) = 0;
  virtual void PowerOn(bool bootstrap, SimTime now) = 0;
};

class Cable {
 public:
  Cable(CableKind kind, UnitPower& unit, std::uint32_t seed = 1)
      : kind_(kind),
        unit_(unit),
        to_unit_(Direction::kToUnit, seed),
        to_host_(Direction::kToHost, seed + 1) {}

  CableKind kind() const { return kind_; }
  Wire& to_unit() { return to_unit_; }
  Wire& to_host() { return to_host_; }
  const Wire& to_unit() const { return to_unit_; }
  void SetLog(const WireLog& log) {
    to_unit_.SetLog(log);
    to_host_.SetLog(log);
  }

  // The host port's modem lines.
  void SetRts(bool on, SimTime now);
  void SetDtr(bool on, SimTime now);
  bool rts() const { return rts_; }
  bool dtr() const { return dtr_; }

  // Operator actions at the unit; they work with either cable.
  void OperatorPowerOff(SimTime now) { unit_.PowerOff(now); }
  void OperatorPowerOn(SimTime now) { unit_.PowerOn(false, now); }
  void OperatorPowerOnHoldingSelect(SimTime now) { unit_.PowerOn(true, now); }

 private:
  CableKind kind_;
  UnitPower& unit_;
  Wire to_unit_;
  Wire to_host_;
  bool rts_ = false;
  bool dtr_ = false;
};

}  // namespace orv::sim
