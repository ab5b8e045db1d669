#pragma once
// The ports the program opens by name: the platform's own serial ports and
// the simulated units behind "sim:". The table is constant; a test hands the
// worker a port of its own instead.
#include <span>
#include <string_view>

#include "clock/clock.h"
#include "serial/port_backends.h"
#include "serial/serialcomm.h"

namespace orv::sim {

std::span<const serial::PortBackend> ProgramPortBackends();
serial::PortOpenResult OpenProgramPort(std::string_view name, Clock& clock);

// The worker's options as the window and orvload both make their worker: COM
// numbers reached through names, the program's own ports, the clock of every
// wait, and where the worker's reports go. The window adds its message pump.
serial::SerialOptions ProgramWorkerOptions(serial::PortNameLookup names, Clock& clock,
                                           serial::WorkerReport report,
                                           serial::MessagePump pump = {});

}  // namespace orv::sim
