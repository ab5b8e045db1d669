#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "serial/port_names.h"

namespace orv::serial {

// COM1 to COM32 that the system has a device for.
std::vector<std::string> ScanSerialDevices() {
  std::vector<std::string> devices;
  wchar_t target[512];
  for (int n = kFirstComPort; n <= kLastComPort; ++n) {
    const std::wstring dos = L"COM" + std::to_wstring(n);
    if (QueryDosDeviceW(dos.c_str(), target, 512) != 0) devices.push_back(DefaultPortDeviceName(n));
  }
  return devices;
}

// COM numbers are the system's own stable names.
std::filesystem::path StableNameFolder() {
  return {};
}

}  // namespace orv::serial
