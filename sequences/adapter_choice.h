#pragma once
// Whether a loader adapter drives the unit, decided once before a load the
// same way for the window and the command line: the operator's own word,
// else the LoaderAdapterSelection setting, and in its Ask state a question.
#include <cstdint>
#include <functional>
#include <optional>

#include "core/message_flags.h"

namespace orv {

// Shows the language-library text textId with the message flags and gives
// the answer.
using AdapterAsk = std::function<Answer(int textId, unsigned flags)>;

// What a selection other than Never, Always and Ask leads to. The window
// leaves the adapter as it was; orvload asks, as it does for Ask.
enum class UnknownAdapterSelection { Undecided, Ask };

// given settles it without a question (orvload's --adapter, --no-adapter).
// Otherwise Never and Always do; asking shows text::kAdapterQuestion Yes/No
// and, on any answer but Yes, text::kNoAdapterNotice. Nothing only for an
// unknown selection left Undecided.
std::optional<bool> DecideLoaderAdapter(std::int32_t selection, std::optional<bool> given,
                                        const AdapterAsk& ask, UnknownAdapterSelection unknown);

}  // namespace orv
