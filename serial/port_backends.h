#pragma once
// Backends are table entries chosen by the port name's prefix: "sim:central"
// goes to the simulated units, anything else to the platform's own ports
// (whose entry has the empty prefix). A new backend registers itself once at
// start-up; nothing else changes.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/port.h"

namespace orv::serial {

// Opens the named port with the fixed line settings (1200 baud 8N1, no flow
// control, DTR and RTS off). The name is passed whole, prefix included.
using PortFactory = std::function<PortOpenResult(std::string_view name)>;

struct PortBackend {
  std::string prefix;  // "sim:"; the longest matching prefix wins
  std::string description;
  PortFactory factory;
};

// The platform's own entry (empty prefix), from posix/ or win32/.
PortBackend PlatformPortBackend();

// Registration happens before the worker opens a port; the table is not
// guarded against changes while it is being read.
void RegisterPortBackend(PortBackend backend);
std::vector<PortBackend> PortBackends();

// For a static registration object in the backend's own file. The object's
// file must be linked in: a static library drops files nothing refers to.
struct PortBackendRegistration {
  explicit PortBackendRegistration(PortBackend backend) { RegisterPortBackend(std::move(backend)); }
};

PortOpenResult OpenPortByName(std::string_view name);

}  // namespace orv::serial
