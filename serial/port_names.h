#pragma once
// The settings keep a port number, COM1 to COM32. Each number maps to a
// device name: an entry in the settings' Ports key (value "COM3" =
// "/dev/ttyUSB0" or "sim:central") wins; without one it is the platform's
// own name (\\.\COMn on Windows, /dev/ttyS(n-1) elsewhere).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {
class SettingsStore;
}

namespace orv::serial {

inline constexpr int kFirstComPort = 1;
inline constexpr int kLastComPort = 32;

// Given "COM3", the device name the operator chose for it, if any.
using PortNameLookup = std::function<std::optional<std::string>(std::string_view com_name)>;

// Reads the entries from a store opened at the Ports key; a missing value, a
// value of the wrong type or an empty text means "no entry". No store, no entries.
PortNameLookup PortNamesFrom(const SettingsStore* ports_key);

std::string ComName(int number);                // "COM3"
std::string DefaultPortDeviceName(int number);  // the platform's own name
// Empty for a number outside 1 to 32.
std::string PortDeviceName(int number, const PortNameLookup& lookup);

struct SystemPort {
  std::string device;       // "/dev/ttyUSB0" or "\\.\COM3"
  int com_number = 0;       // the COMn that reaches it, 0 when none does
  std::string stable_name;  // "/dev/serial/by-id/usb-…", empty when the system has none
};

// The serial devices present, sorted by name, for the settings dialog and the
// command line.
std::vector<SystemPort> ListSystemPorts(const PortNameLookup& lookup);

// The same for the given devices and folder of stable names. A USB adapter's
// stable name (a link to its device, named after the adapter's own serial
// number) survives re-plugging into another socket, where the device name
// does not; a Ports entry may give either.
std::vector<SystemPort> DescribePorts(std::vector<std::string> devices,
                                      const std::filesystem::path& stable_name_folder,
                                      const PortNameLookup& lookup);

// The platform's own scan (posix/ or win32/): device names only.
std::vector<std::string> ScanSerialDevices();
// Where the platform keeps its stable names; empty where it has none.
std::filesystem::path StableNameFolder();

}  // namespace orv::serial
