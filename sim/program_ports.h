#pragma once
// The ports the program opens by name: the platform's own serial ports, the
// simulated units behind "sim:" and the network's behind "rfc2217://". The
// table is constant; a test hands the worker a port of its own instead.
#include <span>
#include <string_view>

#include "clock/clock.h"
#include "serial/port_backends.h"

namespace orv::sim {

std::span<const serial::PortBackend> ProgramPortBackends();
serial::PortOpenResult OpenProgramPort(std::string_view name, Clock& clock);

}  // namespace orv::sim
