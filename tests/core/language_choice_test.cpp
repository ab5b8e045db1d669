// Which language library the window and orvload load: --lang, else the
// stored selection, else the user's own language.
#include <gtest/gtest.h>

#include <string>

#include "core/startup.h"

namespace orv {
namespace {

constexpr std::uint16_t kSwedishSweden = 0x041D;
constexpr std::uint16_t kSwedishFinland = 0x081D;
constexpr std::uint16_t kEnglishUs = 0x0409;
constexpr std::uint16_t kGerman = 0x0407;

TEST(LanguageChoice, NamedThenStoredThenTheUsersLanguage) {
  struct Case {
    std::string named;
    std::int32_t selection;
    std::uint16_t userLanguage;
    int row;
    bool unsupported;
    bool asksUser;
  };
  for (const Case& c : {
           // Automatic, or a stored value out of range: the user's language.
           Case{"", 0, kSwedishSweden, 1, false, true},
           Case{"", 0, kSwedishFinland, 1, false, true},
           Case{"", 0, kEnglishUs, 0, false, true},
           Case{"", 0, kGerman, 0, true, true},
           Case{"", 3, kSwedishSweden, 1, false, true},
           Case{"", -1, kEnglishUs, 0, false, true},
           // A stored choice wins over the user's language.
           Case{"", 1, kSwedishSweden, 0, false, false},
           Case{"", 2, kEnglishUs, 1, false, false},
           Case{"", 2, kGerman, 1, false, false},
           // A named language wins over both.
           Case{"swedish", 1, kEnglishUs, 1, false, false},
           Case{"english", 2, kSwedishSweden, 0, false, false},
           Case{"english", 0, kGerman, 0, false, false},
           Case{"swedish", 0, kGerman, 1, false, false},
       }) {
    SCOPED_TRACE("named '" + c.named + "' selection " + std::to_string(c.selection) + " user " +
                 std::to_string(c.userLanguage));
    int asked = 0;
    const LanguageChoice choice = ChooseLanguage(
        c.selection,
        [&] {
          ++asked;
          return c.userLanguage;
        },
        c.named);
    EXPECT_EQ(choice.languageIndex, c.row);
    EXPECT_EQ(choice.unsupported, c.unsupported);
    EXPECT_EQ(asked > 0, c.asksUser);
  }
}

}  // namespace
}  // namespace orv
