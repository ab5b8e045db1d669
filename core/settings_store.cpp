#include "core/settings_store.h"

namespace orv {

Error InvalidType(std::string_view name) {
  return Error{"Invalid data type for '" + std::string(name) + "'"};
}
Error FailedToSet(std::string_view name) {
  return Error{"Failed to set data for '" + std::string(name) + "'"};
}
Error FailedToGet(std::string_view name) {
  return Error{"Failed to get data for '" + std::string(name) + "'"};
}

Error HeldByAnotherCopy(std::string_view holder, Clock::Instant limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  return Error{"The settings are held by " +
               (holder.empty() ? std::string("another copy of the program") : std::string(holder)) +
               " and were not free within " + std::to_string(seconds) + " s"};
}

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
