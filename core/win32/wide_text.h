#pragma once
// UTF-8, as the program holds its texts, to and from the UTF-16 of the Win32 calls.
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// Empty optional for text that is not valid UTF-8.
std::optional<std::wstring> Utf8ToWide(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::wstring_view text);

}  // namespace orv
