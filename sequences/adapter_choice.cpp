#include "sequences/adapter_choice.h"

#include "core/program_settings.h"
#include "sequences/text_ids.h"

namespace orv {

std::optional<bool> DecideLoaderAdapter(std::int32_t selection, std::optional<bool> given,
                                        const AdapterAsk& ask, UnknownAdapterSelection unknown) {
  if (given) return given;
  switch (selection) {
    case kLoaderAdapterNever:
      return false;
    case kLoaderAdapterAlways:
      return true;
    case kLoaderAdapterAsk:
      break;
    default:
      if (unknown == UnknownAdapterSelection::Undecided) return std::nullopt;
      break;
  }
  if (ask(text::kAdapterQuestion, message_flags::kAskYesNo) == Answer::Yes) return true;
  ask(text::kNoAdapterNotice, message_flags::kInformation);
  return false;
}

}  // namespace orv
