#include "core/settings_store.h"

#include <gtest/gtest.h>

#include <map>
#include <variant>

namespace orv {
namespace {

// The smallest store that keeps types, to pin the read-or-create rule that
// every backend inherits.
class MapStore : public SettingsStore {
 public:
  std::map<std::string, std::variant<std::int32_t, std::string>, std::less<>> values;
  bool refuseWrites = false;

  bool ValueExists(std::string_view name) const override { return values.contains(name); }
  Result<std::int32_t> ReadInteger(std::string_view name) const override {
    auto it = values.find(name);
    if (it == values.end() || !std::holds_alternative<std::int32_t>(it->second))
      return Error{"Invalid data type for '" + std::string(name) + "'"};
    return std::get<std::int32_t>(it->second);
  }
  Result<std::string> ReadString(std::string_view name) const override {
    auto it = values.find(name);
    if (it == values.end() || !std::holds_alternative<std::string>(it->second))
      return Error{"Invalid data type for '" + std::string(name) + "'"};
    return std::get<std::string>(it->second);
  }
  Result<void> WriteInteger(std::string_view name, std::int32_t value) override {
    if (refuseWrites) return Error{"Failed to set data for '" + std::string(name) + "'"};
    values[std::string(name)] = value;
    return {};
  }
  Result<void> WriteString(std::string_view name, std::string_view value) override {
    if (refuseWrites) return Error{"Failed to set data for '" + std::string(name) + "'"};
    values[std::string(name)] = std::string(value);
    return {};
  }
  Result<std::int32_t> UpdateInteger(
      std::string_view name, std::int32_t fallback,
      const std::function<std::int32_t(std::int32_t)>& change) override {
    std::int32_t old = fallback;
    if (ValueExists(name)) {
      auto read = ReadInteger(name);
      if (!read) return read.error();
      old = *read;
    }
    std::int32_t next = change(old);
    if (auto written = WriteInteger(name, next); !written) return written.error();
    return next;
  }
};

TEST(ReadOrCreate, MissingValueIsWrittenWithItsDefault) {
  MapStore store;
  auto n = store.ReadIntegerOrCreate("TargetProcessorType", 3);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 3);
  EXPECT_EQ(std::get<std::int32_t>(store.values.at("TargetProcessorType")), 3);
  auto s = store.ReadStringOrCreate("ComPort", "COM1");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(std::get<std::string>(store.values.at("ComPort")), "COM1");
}

TEST(ReadOrCreate, ExistingValueWinsOverTheDefault) {
  MapStore store;
  store.values["ComPortUpd"] = 7;
  auto n = store.ReadIntegerOrCreate("ComPortUpd", 1);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 7);
}

TEST(ReadOrCreate, WrongTypeAndRefusedWriteAreReported) {
  MapStore store;
  store.values["ComPortUpd"] = std::string("3");
  auto n = store.ReadIntegerOrCreate("ComPortUpd", 1);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message, "Invalid data type for 'ComPortUpd'");
  store.refuseWrites = true;
  auto s = store.ReadStringOrCreate("SourceFile", "");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "Failed to set data for 'SourceFile'");
}

}  // namespace
}  // namespace orv
