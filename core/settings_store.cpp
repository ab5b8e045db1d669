#include "core/settings_store.h"

namespace orv {

Result<std::int32_t> SettingsStore::ReadIntegerOrCreate(std::string_view name,
                                                        std::int32_t fallback) {
  if (ValueExists(name)) return ReadInteger(name);
  if (auto written = WriteInteger(name, fallback); !written) return written.error();
  return fallback;
}

Result<std::string> SettingsStore::ReadStringOrCreate(std::string_view name,
                                                      std::string_view fallback) {
  if (ValueExists(name)) return ReadString(name);
  if (auto written = WriteString(name, fallback); !written) return written.error();
  return std::string(fallback);
}

}  // namespace orv
