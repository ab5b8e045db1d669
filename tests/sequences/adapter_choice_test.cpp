// Whether a loader adapter drives the unit, as the window and orvload decide
// it before a load.
#include "sequences/adapter_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "core/program_settings.h"
#include "sequences/text_ids.h"

namespace orv {
namespace {

using Shown = std::pair<int, unsigned>;  // text id, message flags

const Shown kQuestion{text::kAdapterQuestion, message_flags::kAskYesNo};
const Shown kNotice{text::kNoAdapterNotice, message_flags::kInformation};

TEST(AdapterChoice, GivenWordThenSettingThenQuestion) {
  constexpr auto kUndecided = UnknownAdapterSelection::Undecided;
  constexpr auto kAskUnknown = UnknownAdapterSelection::Ask;
  struct Case {
    const char* name;
    std::int32_t selection;
    std::optional<bool> given;
    UnknownAdapterSelection unknown;
    Answer answer;
    std::optional<bool> present;
    std::vector<Shown> shown;
  };
  for (const Case& c : {
           Case{"never", kLoaderAdapterNever, {}, kAskUnknown, Answer::Yes, false, {}},
           Case{"always", kLoaderAdapterAlways, {}, kAskUnknown, Answer::No, true, {}},
           Case{"ask, yes", kLoaderAdapterAsk, {}, kUndecided, Answer::Yes, true, {kQuestion}},
           Case{"ask, no",
                kLoaderAdapterAsk,
                {},
                kUndecided,
                Answer::No,
                false,
                {kQuestion, kNotice}},
           // The operator's word settles it whatever the setting says.
           Case{
               "given yes over never", kLoaderAdapterNever, true, kUndecided, Answer::No, true, {}},
           Case{"given no over always",
                kLoaderAdapterAlways,
                false,
                kUndecided,
                Answer::Yes,
                false,
                {}},
           Case{"given yes over ask", kLoaderAdapterAsk, true, kUndecided, Answer::No, true, {}},
           // A selection the program does not know.
           Case{"unknown, undecided", 7, {}, kUndecided, Answer::Yes, std::nullopt, {}},
           Case{"unknown, asked yes", 7, {}, kAskUnknown, Answer::Yes, true, {kQuestion}},
           Case{"unknown, asked no", -1, {}, kAskUnknown, Answer::No, false, {kQuestion, kNotice}},
       }) {
    SCOPED_TRACE(c.name);
    std::vector<Shown> shown;
    const auto present = DecideLoaderAdapter(
        c.selection, c.given,
        [&](int textId, unsigned flags) {
          shown.emplace_back(textId, flags);
          return flags == message_flags::kAskYesNo ? c.answer : Answer::Ok;
        },
        c.unknown);
    EXPECT_EQ(present, c.present);
    EXPECT_EQ(shown, c.shown);
  }
}

}  // namespace
}  // namespace orv
