#pragma once
// Holds a translation against the reference table: what a translator may
// change (the wording) and what the program relies on (ids, placeholders,
// access keys, lengths).
#include <string>
#include <string_view>
#include <vector>

#include "core/string_source.h"

namespace orv {

// The print conversions of a text in order ("%3.2f", "%08lu", "%%"). A '%'
// followed by a space is plain text, so "100% done" holds none.
std::vector<std::string> Placeholders(std::string_view text);

// The access-key character after a single '&' ("&&" is a literal ampersand),
// as UTF-8 and folded to lower case for ASCII; empty if the text has none.
std::string AccessKey(std::string_view text);

// Every problem found, one sentence each naming the id; empty if none:
// ids missing or extra against the reference, a text beyond its Max (in
// UTF-16 units) or without a Max, other placeholders, a lost or added access
// key, and two texts of one key group sharing a key where the reference's
// keys differ. Lengths are checked
// for the reference too, so the build refuses an over-long English text.
std::vector<std::string> CheckTranslation(const TextTable& reference, const TextTable& translation,
                                          const TextLimits& limits);

}  // namespace orv
