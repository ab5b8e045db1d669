#pragma once
// Taking serial numbers from a counter, and giving them back. Every step is
// one update under the settings store's lock, so that loads in this program
// and in other copies of it never send the same number: the counter moves
// to a number before any unit is sent it, and the lock is never held while
// a unit is spoken to or a question is on screen.
#include <cstdint>
#include <optional>
#include <string>

#include "core/firmware_file.h"
#include "core/language_library.h"
#include "core/result.h"
#include "core/settings_store.h"

namespace orv {

// A number the counter has moved to, and where the counter stood before.
struct TakenSerialNumber {
  FirmwareKind counter = FirmwareKind::Delegate;
  std::uint32_t number = 0;
  std::int32_t before = 0;  // a missing counter's start value when it was missing
};

struct SerialTake {
  enum class Refusal {
    None,      // taken
    UsedUp,    // the counter has no number left to give
    GivenOut,  // the proposed number is no longer the counter's next: another copy took it
    Store,     // the store could not be read or written (storeError says why)
  };
  std::optional<TakenSerialNumber> taken;
  Refusal refusal = Refusal::None;
  std::optional<Error> storeError;
};

// The counter's next number, passing over 0xFFFFFE; a missing counter
// stands at start (999 for a load run, 0 for the configuration pages).
SerialTake TakeNextSerialNumber(SettingsStore& settings, FirmwareKind counter, std::int32_t start);

// Exactly the number proposed earlier, while it is still the counter's next
// one; refused (GivenOut) once another copy has taken a number since.
SerialTake TakeProposedSerialNumber(SettingsStore& settings, FirmwareKind counter,
                                    std::uint32_t proposed);

// The operator's number becomes the counter's base, also below what the
// counter holds: the only way a counter moves backwards.
SerialTake SetSerialCounterBase(SettingsStore& settings, FirmwareKind counter,
                                std::uint32_t number);

// A number the unit did not take goes back, when the counter still stands
// at it: no other run has taken a number since. False when it stays taken
// (the caller records it as unused).
bool ReturnSerialNumber(SettingsStore& settings, const TakenSerialNumber& taken);

// The counter's next number without taking it (a missing counter is created
// at 0 through the same update); none when the counter is used up.
Result<std::optional<std::uint32_t>> ProposeNextFreeSerialNumber(SettingsStore& settings,
                                                                 FirmwareKind counter);

// Whether the counter still has a number to give (an absent one has). One
// the store cannot read counts as having one: taking it reports the store.
bool SerialCounterHasNumbers(const SettingsStore& settings, FirmwareKind counter);

// The counter as the operator reads it, in the library's language: "the
// delegate units' serial number counter".
std::string SerialCounterWords(const LanguageLibrary& texts, FirmwareKind counter);

}  // namespace orv
