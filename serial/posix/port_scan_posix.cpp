#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "serial/port_names.h"

namespace orv::serial {

std::vector<std::string> ScanSerialDevices() {
  static constexpr std::array<std::string_view, 3> kFamilies{"ttyS", "ttyUSB", "ttyACM"};
  std::vector<std::string> devices;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    const auto name = entry.path().filename().string();
    for (auto family : kFamilies) {
      if (name.size() > family.size() && name.starts_with(family) &&
          std::all_of(name.begin() + family.size(), name.end(),
                      [](char c) { return c >= '0' && c <= '9'; }))
        devices.push_back(entry.path().string());
    }
  }
  return devices;
}

// udev's links, named after each USB adapter's vendor, model and serial number.
std::filesystem::path StableNameFolder() {
  return "/dev/serial/by-id";
}

}  // namespace orv::serial
