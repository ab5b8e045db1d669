#include "serial/port_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "core/settings_store.h"
#include "serial/port_backends.h"

namespace orv::serial {
namespace {

// The Ports key as a store holding text values only.
class PortsKey : public SettingsStore {
 public:
  std::map<std::string, std::string, std::less<>> values;
  bool ValueExists(std::string_view name) const override { return values.contains(name); }
  Result<std::int32_t> ReadInteger(std::string_view name) const override {
    return Error{"Invalid data type for '" + std::string(name) + "'"};
  }
  Result<std::string> ReadString(std::string_view name) const override {
    auto it = values.find(name);
    if (it == values.end()) return Error{"missing"};
    return it->second;
  }
  Result<void> WriteInteger(std::string_view, std::int32_t) override { return Error{"no"}; }
  Result<void> WriteString(std::string_view, std::string_view) override { return Error{"no"}; }
  Result<std::int32_t> UpdateInteger(std::string_view, std::int32_t,
                                     const std::function<std::int32_t(std::int32_t)>&) override {
    return Error{"no"};
  }
};

TEST(PortNames, AnEntryInPortsWinsOverThePlatformName) {
  PortsKey ports;
  ports.values["COM3"] = "/dev/ttyUSB0";
  ports.values["COM4"] = "sim:central";
  ports.values["COM5"] = "";  // an empty entry is no entry
  const auto lookup = PortNamesFrom(&ports);
  EXPECT_EQ(PortDeviceName(3, lookup), "/dev/ttyUSB0");
  EXPECT_EQ(PortDeviceName(4, lookup), "sim:central");
  EXPECT_EQ(PortDeviceName(5, lookup), DefaultPortDeviceName(5));
  EXPECT_EQ(PortDeviceName(1, PortNamesFrom(nullptr)), DefaultPortDeviceName(1));
  EXPECT_EQ(PortDeviceName(32, {}), DefaultPortDeviceName(32));
  EXPECT_EQ(PortDeviceName(0, lookup), "");
  EXPECT_EQ(PortDeviceName(33, lookup), "");
}

TEST(PortNames, PlatformNamesCountFromTheFirstDevice) {
#ifdef _WIN32
  EXPECT_EQ(DefaultPortDeviceName(1), "\\\\.\\COM1");
  EXPECT_EQ(DefaultPortDeviceName(32), "\\\\.\\COM32");
#else
  EXPECT_EQ(DefaultPortDeviceName(1), "/dev/ttyS0");
  EXPECT_EQ(DefaultPortDeviceName(32), "/dev/ttyS31");
#endif
}

TEST(PortNames, TheListedPortsCarryTheComNumberThatReachesThem) {
  const auto scanned = ScanSerialDevices();
  if (scanned.empty()) GTEST_SKIP() << "no serial devices on this machine";
  PortsKey ports;
  ports.values["COM9"] = scanned.front();
  const auto lookup = PortNamesFrom(&ports);
  const auto listed = ListSystemPorts(lookup);
  ASSERT_EQ(listed.size(), scanned.size());
  ASSERT_TRUE(std::is_sorted(listed.begin(), listed.end(),
                             [](auto& a, auto& b) { return a.device < b.device; }));
  for (const auto& port : listed) {
    SCOPED_TRACE(port.device);
    int lowest = 0;
    for (int n = 32; n >= 1; --n)
      if (PortDeviceName(n, lookup) == port.device) lowest = n;
    EXPECT_EQ(port.com_number, lowest);
    if (port.device == scanned.front()) {
      EXPECT_NE(port.com_number, 0);  // COM9 reaches it
    }
  }
}

#ifndef _WIN32
// A folder standing in for /dev, with /dev/serial/by-id inside it (Linux's
// udev makes those links; Windows has no such folder).
class StableNames : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("orv-by-id-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(root / "serial/by-id");
    for (const char* name : {"ttyS0", "ttyUSB0", "ttyUSB1"}) std::ofstream(root / name).put('x');
    // udev's links are relative, as these are.
    std::filesystem::create_symlink("../../ttyUSB1", root / "serial/by-id" / kAdapter);
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::string Device(const char* name) const { return (root / name).string(); }
  std::string StableName() const { return (root / "serial/by-id" / kAdapter).string(); }

  static constexpr const char* kAdapter = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  std::filesystem::path root;
};

TEST_F(StableNames, AUsbAdapterIsListedWithItsStableNameWhichAPortsEntryMayGive) {
  PortsKey ports;
  ports.values["COM3"] = StableName();
  ports.values["COM5"] = Device("ttyS0");
  const auto listed = DescribePorts({Device("ttyUSB1"), Device("ttyS0"), Device("ttyUSB0")},
                                    root / "serial/by-id", PortNamesFrom(&ports));
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].device, Device("ttyS0"));
  EXPECT_EQ(listed[0].com_number, 5);
  EXPECT_EQ(listed[0].stable_name, "");
  EXPECT_EQ(listed[1].device, Device("ttyUSB0"));
  EXPECT_EQ(listed[1].com_number, 0);
  EXPECT_EQ(listed[1].stable_name, "");
  EXPECT_EQ(listed[2].device, Device("ttyUSB1"));
  EXPECT_EQ(listed[2].stable_name, StableName());
  EXPECT_EQ(listed[2].com_number, 3);  // reached through its stable name
  EXPECT_EQ(PortDeviceName(3, PortNamesFrom(&ports)), StableName());
}

TEST_F(StableNames, WithoutTheFolderThePortsHaveNoStableNames) {
  for (const auto& folder : {root / "nowhere", std::filesystem::path{}}) {
    const auto listed = DescribePorts({Device("ttyUSB1")}, folder, {});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].stable_name, "");
    EXPECT_EQ(listed[0].com_number, 0);
  }
}
#endif

TEST(PortBackends, TheLongestMatchingPrefixChoosesTheBackend) {
  std::string seen;
  auto answer = [&](const char* which) {
    return [&seen, which](std::string_view name, Clock&) {
      seen = which + std::string(" ") + std::string(name);
      return PortOpenResult{nullptr, {PortErrc::kNotFound, 0, "none"}};
    };
  };
  const PortBackend table[] = {PlatformPortBackend(),
                               {"test:", "", answer("short")},
                               {"test:long:", "", answer("long")},
                               {"empty:", "", {}}};
  (void)OpenPortIn(table, "test:a", SteadyClock());
  EXPECT_EQ(seen, "short test:a");
  (void)OpenPortIn(table, "test:long:b", SteadyClock());
  EXPECT_EQ(seen, "long test:long:b");
  // Anything else goes to the platform's own backend.
  EXPECT_EQ(OpenPortIn(table, "/dev/orv-none", SteadyClock()).status.code, PortErrc::kNotFound);
  EXPECT_EQ(seen, "long test:long:b");
  // An entry without a factory, or no entry at all, refuses the name.
  EXPECT_EQ(OpenPortIn(table, "empty:a", SteadyClock()).status.code, PortErrc::kInvalidName);
  EXPECT_EQ(OpenPortIn(std::span(table).subspan(1), "/dev/ttyS0", SteadyClock()).status.code,
            PortErrc::kInvalidName);
}

}  // namespace
}  // namespace orv::serial
