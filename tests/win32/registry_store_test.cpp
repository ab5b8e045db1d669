// The registry settings store against Wine's (or Windows') registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/settings_store.h"
#include "core/user_settings.h"

namespace orv {
namespace {

// A sub-key of the program's own, emptied before each test, so the tests
// neither see nor change the program's settings.
constexpr char kTestSubKey[] = "RegistryStoreTest";
constexpr wchar_t kTestKeyPath[] = L"Software\\Orvena\\OrvLoader\\RegistryStoreTest";

class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, kTestKeyPath);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kTestKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &raw_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    if (raw_) RegCloseKey(raw_);
    RegDeleteTreeW(HKEY_CURRENT_USER, kTestKeyPath);
  }
  std::unique_ptr<SettingsStore> Open() {
    auto store = OpenUserSettings(kTestSubKey);
    EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error().message);
    return store.ok() ? std::move(store).value() : nullptr;
  }
  void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
    ASSERT_EQ(RegSetValueExW(raw_, name, 0, type, static_cast<const BYTE*>(data), bytes),
              ERROR_SUCCESS);
  }
  DWORD RawType(const wchar_t* name) {
    DWORD type = REG_NONE;
    EXPECT_EQ(RegQueryValueExW(raw_, name, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    return type;
  }

  HKEY raw_ = nullptr;
};

TEST_F(RegistryStoreTest, ReadOrCreateWritesTypedValuesOthersCanRead) {
  auto store = Open();
  ASSERT_TRUE(store);
  auto number = store->ReadIntegerOrCreate("TargetProcessorType", 3);
  ASSERT_TRUE(number.ok()) << number.error().message;
  EXPECT_EQ(*number, 3);
  auto text = store->ReadStringOrCreate("ComPort", "COM1");
  ASSERT_TRUE(text.ok()) << text.error().message;

  EXPECT_EQ(RawType(L"TargetProcessorType"), static_cast<DWORD>(REG_DWORD));
  DWORD value = 0, bytes = sizeof value;
  RegQueryValueExW(raw_, L"TargetProcessorType", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                   &bytes);
  EXPECT_EQ(value, 3u);
  EXPECT_EQ(RawType(L"ComPort"), static_cast<DWORD>(REG_SZ));
  wchar_t port[16] = {};
  bytes = sizeof port;
  RegQueryValueExW(raw_, L"ComPort", nullptr, nullptr, reinterpret_cast<BYTE*>(port), &bytes);
  EXPECT_STREQ(port, L"COM1");
}

TEST_F(RegistryStoreTest, ExistingValuesWinOverDefaults) {
  const DWORD seven = 7;
  SetRaw(L"ComPortUpd", REG_DWORD, &seven, sizeof seven);
  const DWORD minusOne = 0xFFFFFFFF;
  SetRaw(L"DelegateSerial", REG_DWORD, &minusOne, sizeof minusOne);
  // Written by another program without the terminating NUL.
  const wchar_t path[] = L"C:\\Fil\u00e5r\\unit.BIN";
  SetRaw(L"SourceFile", REG_SZ, path, static_cast<DWORD>(wcslen(path) * sizeof(wchar_t)));

  auto store = Open();
  ASSERT_TRUE(store);
  auto port = store->ReadIntegerOrCreate("ComPortUpd", 1);
  ASSERT_TRUE(port.ok());
  EXPECT_EQ(*port, 7);
  auto serial = store->ReadIntegerOrCreate("DelegateSerial", 0);
  ASSERT_TRUE(serial.ok());
  EXPECT_EQ(*serial, -1);
  auto file = store->ReadStringOrCreate("SourceFile", "");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(*file, "C:\\Fil\xC3\xA5r\\unit.BIN");
}

TEST_F(RegistryStoreTest, ValueOfTheWrongTypeIsReportedAndKept) {
  const wchar_t three[] = L"3";
  SetRaw(L"ComPortUpd", REG_SZ, three, sizeof three);
  const DWORD one = 1;
  SetRaw(L"ComPort", REG_DWORD, &one, sizeof one);
  const unsigned char eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SetRaw(L"CentralSerial", REG_BINARY, eight, sizeof eight);

  auto store = Open();
  ASSERT_TRUE(store);
  auto port = store->ReadIntegerOrCreate("ComPortUpd", 1);
  ASSERT_FALSE(port.ok());
  EXPECT_EQ(port.error().message, "Invalid data type for 'ComPortUpd'");
  auto name = store->ReadStringOrCreate("ComPort", "COM1");
  ASSERT_FALSE(name.ok());
  EXPECT_EQ(name.error().message, "Invalid data type for 'ComPort'");
  auto serial = store->ReadIntegerOrCreate("CentralSerial", 0);
  ASSERT_FALSE(serial.ok());
  EXPECT_EQ(serial.error().message, "Invalid data type for 'CentralSerial'");
  // A failed read leaves the operator's value alone.
  EXPECT_EQ(RawType(L"ComPortUpd"), static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(RawType(L"CentralSerial"), static_cast<DWORD>(REG_BINARY));
}

TEST_F(RegistryStoreTest, WritesReachTheRegistryAtOnceAndSurviveReopening) {
  auto first = Open();
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->WriteInteger("AssistModeInformationCounter", 4).ok());
  ASSERT_TRUE(first->WriteString("SourceFile", "D:\\firmware\\central-2.10.BIN").ok());

  // A second store on the same key sees them while the first is still open.
  auto second = Open();
  ASSERT_TRUE(second);
  auto counter = second->ReadInteger("AssistModeInformationCounter");
  ASSERT_TRUE(counter.ok());
  EXPECT_EQ(*counter, 4);
  first.reset();
  second.reset();

  auto reopened = Open();
  ASSERT_TRUE(reopened);
  EXPECT_TRUE(reopened->ValueExists("SourceFile"));
  EXPECT_FALSE(reopened->ValueExists("CentralSerial"));
  auto file = reopened->ReadString("SourceFile");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(*file, "D:\\firmware\\central-2.10.BIN");
  ASSERT_TRUE(reopened->WriteString("SourceFile", "").ok());
  file = reopened->ReadString("SourceFile");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(*file, "");
}

}  // namespace
}  // namespace orv
