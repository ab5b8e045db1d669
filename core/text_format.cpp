#include "core/text_format.h"

#include <cstdio>
#include <initializer_list>

namespace orv {
namespace {

// One expected conversion: its exact spelling and what replaces it.
struct Fill {
  std::string_view conversion;
  std::string value;
};

std::string FillPlaceholders(std::string_view text, std::initializer_list<Fill> fills) {
  std::string out;
  out.reserve(text.size() + 16);
  auto next = fills.begin();
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '%') {
      if (text.substr(i, 2) == "%%") {
        out += '%';
        i += 2;
        continue;
      }
      if (next != fills.end() && text.substr(i, next->conversion.size()) == next->conversion) {
        out += next->value;
        i += next->conversion.size();
        ++next;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string Printf(const char* format, auto value) {
  char buffer[32];
  int n = std::snprintf(buffer, sizeof buffer, format, value);
  return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += Printf("%02X", unsigned{b});
  }
  return out;
}

}  // namespace

std::string VersionText(std::uint16_t hundredths) {
  // Whole numbers only: printf's "%3.2f" would take the decimal comma of a
  // Swedish or German process locale.
  const unsigned cents = hundredths % 100u;
  return std::to_string(hundredths / 100u) + (cents < 10 ? ".0" : ".") + std::to_string(cents);
}

std::string FormatVersions(std::string_view text, std::uint16_t first, std::uint16_t second) {
  return FillPlaceholders(text, {{"%3.2f", VersionText(first)}, {"%3.2f", VersionText(second)}});
}

std::string FormatPercent(std::string_view text, unsigned percent) {
  return FillPlaceholders(text, {{"%u", Printf("%u", percent)}});
}

std::string FormatSerialNumber(std::string_view text, std::uint32_t serial) {
  return FillPlaceholders(text, {{"%08lu", Printf("%08lu", static_cast<unsigned long>(serial))}});
}

std::string FormatName(std::string_view text, std::string_view name) {
  return FillPlaceholders(text, {{"%s", std::string(name)}});
}

std::string FormatVerifyMismatch(std::string_view text, std::uint16_t address,
                                 std::uint8_t unitValue, std::uint8_t fileValue) {
  return FillPlaceholders(text, {{"%04X", Printf("%04X", unsigned{address})},
                                 {"%02X", Printf("%02X", unsigned{unitValue})},
                                 {"%02X", Printf("%02X", unsigned{fileValue})}});
}

std::string FormatDifferingRange(std::string_view text, std::uint16_t address, unsigned length,
                                 std::span<const std::uint8_t> unitBytes,
                                 std::span<const std::uint8_t> fileBytes) {
  return FillPlaceholders(text, {{"%04X", Printf("%04X", unsigned{address})},
                                 {"%u", Printf("%u", length)},
                                 {"%s", HexBytes(unitBytes)},
                                 {"%s", HexBytes(fileBytes)}});
}

std::string FormatStrings(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(text.size() + 32);
  auto next = values.begin();
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, 2) == "%%") {
      out += '%';
      i += 2;
    } else if (text.substr(i, 2) == "%s" && next != values.end()) {
      out += *next++;
      i += 2;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string FormatAddress(std::string_view text, std::uint16_t address) {
  return FillPlaceholders(text, {{"%04X", Printf("%04X", unsigned{address})}});
}

}  // namespace orv
