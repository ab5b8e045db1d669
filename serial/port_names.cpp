#include "serial/port_names.h"

#include <algorithm>

#include "core/settings_store.h"

namespace orv::serial {

PortNameLookup PortNamesFrom(const SettingsStore* ports_key) {
  return [ports_key](std::string_view com_name) -> std::optional<std::string> {
    if (ports_key == nullptr || !ports_key->ValueExists(com_name)) return std::nullopt;
    auto value = ports_key->ReadString(com_name);
    if (!value || value->empty()) return std::nullopt;
    return *value;
  };
}

std::string ComName(int number) {
  return "COM" + std::to_string(number);
}

std::string PortDeviceName(int number, const PortNameLookup& lookup) {
  if (number < kFirstComPort || number > kLastComPort) return {};
  if (lookup) {
    if (auto chosen = lookup(ComName(number))) return *chosen;
  }
  return DefaultPortDeviceName(number);
}

std::vector<SystemPort> ListSystemPorts(const PortNameLookup& lookup) {
  std::vector<SystemPort> ports;
  for (auto& device : ScanSerialDevices()) ports.push_back({std::move(device), 0});
  std::sort(ports.begin(), ports.end(),
            [](const SystemPort& a, const SystemPort& b) { return a.device < b.device; });
  // The lowest COM number that reaches a device is the one shown for it.
  for (int n = kLastComPort; n >= kFirstComPort; --n) {
    const auto device = PortDeviceName(n, lookup);
    for (auto& port : ports) {
      if (port.device == device) port.com_number = n;
    }
  }
  return ports;
}

}  // namespace orv::serial
