#include "sim/program_ports.h"

#include <array>

#include "serial/port_rfc2217.h"
#include "sim/port_sim.h"

namespace orv::sim {

std::span<const serial::PortBackend> ProgramPortBackends() {
  static const std::array<serial::PortBackend, 3> table{
      serial::PlatformPortBackend(), SimPortBackend(), serial::Rfc2217PortBackend()};
  return table;
}

serial::PortOpenResult OpenProgramPort(std::string_view name, Clock& clock) {
  return serial::OpenPortIn(ProgramPortBackends(), name, clock);
}

}  // namespace orv::sim
