#pragma once
// Conversions between the UTF-8 the program works in and the UTF-16 that
// string tables hold.
#include <string>
#include <string_view>

#include "core/result.h"

namespace orv {

// Fails on bytes that are not well-formed UTF-8 (a source file must be exact).
Result<std::u16string> Utf8ToUtf16(std::string_view utf8);

// A lone surrogate becomes U+FFFD: a table read from a library is shown, not refused.
std::string Utf16ToUtf8(std::u16string_view utf16);

// The first capacity - 1 code units, as a buffer of capacity units with its
// terminator holds them; a surrogate pair cut in two loses its first half too.
std::u16string_view CutToCapacity(std::u16string_view text, std::size_t capacity);

}  // namespace orv
