#pragma once
// The text form of a language's table, shared by every platform's build:
// one "id<TAB>text" line per id, and a limits file of "id<TAB>max[<TAB>group]"
// lines. A line break inside a text is written as the escape \r\n.
#include <map>
#include <string>
#include <string_view>

#include "core/result.h"

namespace orv {

constexpr int kLargestTextId = 0xFFFF;  // string-table ids are 16-bit

// Texts by id, in UTF-8 with escapes resolved.
using TextTable = std::map<int, std::string>;

struct TextLimit {
  std::size_t maxUnits = 0;  // longest text, in UTF-16 code units
  std::string keyGroup;      // ids sharing a window or menu, whose access keys must differ
};
using TextLimits = std::map<int, TextLimit>;

// Writes CR, LF, TAB and backslash as \r, \n, \t and \\, so a text fits one line.
std::string EscapeText(std::string_view text);
Result<std::string> UnescapeText(std::string_view escaped);

// Errors name the line. Ids must be unique and within 0..kLargestTextId.
Result<TextTable> ParseTextSource(std::string_view source);
// Lines starting with '#' and empty lines are comments.
Result<TextLimits> ParseTextLimits(std::string_view source);

// The text form of a table, as ParseTextSource reads it back.
std::string FormatTextSource(const TextTable& table);

}  // namespace orv
