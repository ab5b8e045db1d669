#pragma once
// The `sim:` port backend: a serial port whose far end is a simulated unit
// (see sim/unit_options.h for the name's grammar).
#include <memory>

#include "serial/port.h"
#include "serial/port_backends.h"
#include "sim/realtime_unit.h"

namespace orv::sim {

// A port on a unit the caller holds, so a test can reach the unit's
// control interface while the serial worker uses the port.
std::unique_ptr<serial::Port> MakeSimPort(std::shared_ptr<RealTimeUnit> unit);

// The backend table entry for the "sim:" prefix. The unit keeps the time of
// the clock the port is opened with.
serial::PortBackend SimPortBackend();

}  // namespace orv::sim
