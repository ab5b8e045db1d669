#include "sequences/serial_counter.h"

#include "core/setting_names.h"
#include "sequences/serial_numbers.h"
#include "sequences/text_ids.h"

namespace orv {
namespace {

// One update of the counter: step sees what it holds (start when missing)
// and gives the value to leave, or none to refuse and leave it as it is.
template <class Step>
SerialTake Update(SettingsStore& settings, FirmwareKind counter, std::int32_t start, Step step) {
  SerialTake take;
  std::optional<TakenSerialNumber> moved;
  SerialTake::Refusal refusal = SerialTake::Refusal::None;
  auto updated = settings.UpdateInteger(SerialCounterName(counter), start,
                                        [&](std::int32_t held) -> std::int32_t {
                                          moved.reset();
                                          const auto number = step(held, refusal);
                                          if (!number) return held;
                                          moved = TakenSerialNumber{counter, *number, held};
                                          return static_cast<std::int32_t>(*number);
                                        });
  if (!updated) {
    take.refusal = SerialTake::Refusal::Store;
    take.storeError = updated.error();
    return take;
  }
  take.refusal = refusal;
  take.taken = moved;
  return take;
}

}  // namespace

SerialTake TakeNextSerialNumber(SettingsStore& settings, FirmwareKind counter, std::int32_t start) {
  return Update(settings, counter, start, [](std::int32_t held, SerialTake::Refusal& refusal) {
    const auto next = NextSerialNumber(held);
    refusal = next ? SerialTake::Refusal::None : SerialTake::Refusal::UsedUp;
    return next;
  });
}

SerialTake TakeProposedSerialNumber(SettingsStore& settings, FirmwareKind counter,
                                    std::uint32_t proposed) {
  return Update(settings, counter, kSerialCounterStartForNextAvailable,
                [proposed](std::int32_t held, SerialTake::Refusal& refusal) {
                  const auto next = NextSerialNumber(held);
                  if (next == proposed) return next;
                  refusal = next ? SerialTake::Refusal::GivenOut : SerialTake::Refusal::UsedUp;
                  return std::optional<std::uint32_t>{};
                });
}

SerialTake SetSerialCounterBase(SettingsStore& settings, FirmwareKind counter,
                                std::uint32_t number) {
  return Update(settings, counter, kSerialCounterStartForNextAvailable,
                [number](std::int32_t, SerialTake::Refusal&) {
                  return std::optional<std::uint32_t>{number};
                });
}

bool ReturnSerialNumber(SettingsStore& settings, const TakenSerialNumber& taken) {
  bool returned = false;
  auto updated = settings.UpdateInteger(
      SerialCounterName(taken.counter), taken.before, [&](std::int32_t held) {
        returned = held == static_cast<std::int32_t>(taken.number);
        return returned ? taken.before : held;
      });
  return updated.ok() && returned;
}

Result<std::optional<std::uint32_t>> ProposeNextFreeSerialNumber(SettingsStore& settings,
                                                                 FirmwareKind counter) {
  // An update that changes nothing but creates a missing counter, so a copy
  // that creates it at the same moment is never written over.
  auto held =
      settings.UpdateInteger(SerialCounterName(counter), kSerialCounterStartForNextAvailable,
                             [](std::int32_t value) { return value; });
  if (!held) return held.error();
  return NextSerialNumber(*held);
}

bool SerialCounterHasNumbers(const SettingsStore& settings, FirmwareKind counter) {
  const auto held = settings.ReadInteger(SerialCounterName(counter));
  return !held || NextSerialNumber(*held).has_value();
}

std::string SerialCounterWords(const LanguageLibrary& texts, FirmwareKind counter) {
  return texts.FetchText(
      counter == FirmwareKind::Central ? text::kCentralCounterWords : text::kDelegateCounterWords,
      128);
}

}  // namespace orv
