#pragma once
// Backends are table entries chosen by the port name's prefix: "sim:central"
// goes to the simulated units, anything else to the platform's own ports
// (whose entry has the empty prefix). The program's table is constant; a
// test hands its own port to the worker instead (SerialOptions::open_port).
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "serial/port.h"

namespace orv::serial {

// Opens the named port with the fixed line settings (1200 baud 8N1, no flow
// control, DTR and RTS off). The name is passed whole, prefix included; the
// clock is the worker's, for a port whose far end keeps time (a simulated unit).
using PortFactory = std::function<PortOpenResult(std::string_view name, Clock& clock)>;

struct PortBackend {
  std::string prefix;  // "sim:"; the longest matching prefix wins
  std::string description;
  PortFactory factory;
};

// The platform's own ports, from posix/ or win32/, and their entry (empty
// prefix). The clock times the line where the driver cannot tell when the
// bytes have left.
PortOpenResult OpenPlatformPort(std::string_view name, Clock& clock);
PortBackend PlatformPortBackend();

// The entry whose prefix matches the name longest; none when no entry does.
const PortBackend* BackendFor(std::span<const PortBackend> table, std::string_view name);

// Opens the name through the entry whose prefix matches it longest.
PortOpenResult OpenPortIn(std::span<const PortBackend> table, std::string_view name, Clock& clock);

}  // namespace orv::serial
