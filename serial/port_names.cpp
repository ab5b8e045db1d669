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

namespace {

// Two names of one device: equal, or links to the same file.
bool SameDevice(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::vector<SystemPort> DescribePorts(std::vector<std::string> devices,
                                      const std::filesystem::path& stable_name_folder,
                                      const PortNameLookup& lookup) {
  std::vector<SystemPort> ports;
  for (auto& device : devices) ports.push_back({std::move(device), 0, {}});
  std::sort(ports.begin(), ports.end(),
            [](const SystemPort& a, const SystemPort& b) { return a.device < b.device; });
  std::error_code ec;
  if (!stable_name_folder.empty()) {
    std::vector<std::string> links;
    for (const auto& entry : std::filesystem::directory_iterator(stable_name_folder, ec))
      links.push_back(entry.path().string());
    std::sort(links.begin(), links.end());  // the same name each time for one device
    for (auto& port : ports) {
      for (const auto& link : links) {
        if (SameDevice(link, port.device)) {
          port.stable_name = link;
          break;
        }
      }
    }
  }
  // The lowest COM number that reaches a device, by either name, is the one shown for it.
  for (int n = kLastComPort; n >= kFirstComPort; --n) {
    const auto name = PortDeviceName(n, lookup);
    for (auto& port : ports) {
      if (SameDevice(name, port.device)) port.com_number = n;
    }
  }
  return ports;
}

std::vector<SystemPort> ListSystemPorts(const PortNameLookup& lookup) {
  return DescribePorts(ScanSerialDevices(), StableNameFolder(), lookup);
}

}  // namespace orv::serial
