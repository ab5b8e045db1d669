#include "sim/program_ports.h"

#include <array>

#include "sim/port_sim.h"

namespace orv::sim {

std::span<const serial::PortBackend> ProgramPortBackends() {
  static const std::array<serial::PortBackend, 2> table{serial::PlatformPortBackend(),
                                                        SimPortBackend()};
  return table;
}

serial::PortOpenResult OpenProgramPort(std::string_view name, Clock& clock) {
  return serial::OpenPortIn(ProgramPortBackends(), name, clock);
}

serial::SerialOptions ProgramWorkerOptions(serial::PortNameLookup names, Clock& clock,
                                           serial::WorkerReport report, serial::MessagePump pump) {
  serial::SerialOptions options;
  options.port_names = std::move(names);
  options.pump = std::move(pump);
  options.report = std::move(report);
  options.open_port = OpenProgramPort;
  options.clock = &clock;
  return options;
}

}  // namespace orv::sim
