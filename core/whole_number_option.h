#pragma once
// The check the small tools put on a numeric option (CLI11). It names the
// fault ("not a whole number", the range), where CLI11's own checks speak of
// floats, let "-1" wrap round to 2^64-1 and read "010" as octal. Decimal,
// 0x-hex and the assembler's $-hex are taken; the text is handed on as
// decimal.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

inline CLI::Validator WholeNumber(std::uint64_t min, std::uint64_t max) {
  return CLI::Validator(
      [min, max](std::string& text) -> std::string {
        std::string_view digits = text;
        int base = 10;
        if (digits.starts_with("0x") || digits.starts_with("0X")) {
          digits.remove_prefix(2);
          base = 16;
        } else if (digits.starts_with('$')) {
          digits.remove_prefix(1);
          base = 16;
        }
        std::uint64_t value = 0;
        const char* end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
        if (digits.empty() || error == std::errc::invalid_argument || stop != end)
          return "not a whole number: " + text;
        if (error == std::errc::result_out_of_range || value < min || value > max)
          return text + " is not in " + std::to_string(min) + ".." + std::to_string(max);
        text = std::to_string(value);
        return {};
      },
      std::to_string(min) + ".." + std::to_string(max));
}

}  // namespace orv
