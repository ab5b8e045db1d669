#pragma once
// The program's named, typed settings: one key of the current user's
// registry on Windows, one per-user file elsewhere. Every write reaches the
// store at once; nothing is cached here.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "core/result.h"

namespace orv {

// How long a change waits for another copy of the program (or another load
// of this one) that holds the store's lock, and on which clock. The holder
// is another process, so its hold passes on the steady clock whatever clock
// paces a load; a test hands in a virtual one to reach the limit at once.
struct SettingsLockWait {
  Clock* clock = nullptr;  // none: the steady clock
  Clock::Instant limit = std::chrono::seconds{5};
};

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  virtual bool ValueExists(std::string_view name) const = 0;
  // A value stored with the other type fails with "Invalid data type for '<name>'".
  virtual Result<std::int32_t> ReadInteger(std::string_view name) const = 0;
  virtual Result<std::string> ReadString(std::string_view name) const = 0;
  // A write the store refuses fails with "Failed to set data for '<name>'".
  virtual Result<void> WriteInteger(std::string_view name, std::int32_t value) = 0;
  virtual Result<void> WriteString(std::string_view name, std::string_view value) = 0;

  // Reads an integer (fallback when missing), writes change(old) and returns
  // it, with no other writer of this store's values in between, in this
  // process or another: two copies taking serial numbers from one counter
  // never hand out the same number. A value that exists and does not change
  // is not written. Counters are created and changed only through here.
  virtual Result<std::int32_t> UpdateInteger(
      std::string_view name, std::int32_t fallback,
      const std::function<std::int32_t(std::int32_t)>& change) = 0;

  // A missing value is written with its default, so it exists from then on.
  Result<std::int32_t> ReadIntegerOrCreate(std::string_view name, std::int32_t fallback);
  Result<std::string> ReadStringOrCreate(std::string_view name, std::string_view fallback);
};

// The store's error texts, the same for every backend.
Error InvalidType(std::string_view name);
Error FailedToSet(std::string_view name);
Error FailedToGet(std::string_view name);
// The lock stayed with another copy of the program past the wait's limit;
// holder names it ("orvload (process 4711)"), or is empty when unknown.
Error HeldByAnotherCopy(std::string_view holder, Clock::Instant limit);

}  // namespace orv
