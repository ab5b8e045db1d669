#pragma once
// Fills the placeholders of a text from the language library. The text is
// never handed to printf as a format: only the conversions the program
// expects are filled, each from its own argument, and anything else stands
// as written, so a damaged library cannot make the program read arguments it
// never passed.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace orv {

// "%3.2f" (twice in text 330): the two versions, given in hundredths.
std::string FormatVersions(std::string_view text, std::uint16_t first, std::uint16_t second);
// "%u" (text 332) with "%%" standing for a plain percent sign.
std::string FormatPercent(std::string_view text, unsigned percent);
// "%08lu" (texts 337, 338): a serial number, at least eight digits.
std::string FormatSerialNumber(std::string_view text, std::uint32_t serial);
// "%s" (texts 467, 468): a name as it stands, a setting's say.
std::string FormatName(std::string_view text, std::string_view name);
// "%04X" then "%02X" twice (the failed read-back): the address, the byte
// the unit holds and the byte of the file, in hexadecimal.
std::string FormatVerifyMismatch(std::string_view text, std::uint16_t address,
                                 std::uint8_t unitValue, std::uint8_t fileValue);
// "%04X", "%u", "%s", "%s" (a compare's differing range): its first
// address, its length, and the first bytes the unit and the file hold
// there, each as hexadecimal pairs ("97 98 9A").
std::string FormatDifferingRange(std::string_view text, std::uint16_t address, unsigned length,
                                 std::span<const std::uint8_t> unitBytes,
                                 std::span<const std::uint8_t> fileBytes);
// "%s" each time, filled in order from values: the lines orvload prints.
std::string FormatStrings(std::string_view text, std::initializer_list<std::string_view> values);
// "%04X": an address in hexadecimal.
std::string FormatAddress(std::string_view text, std::uint16_t address);
// The version in hundredths as the operator reads it, "%3.2f" of the
// version with a point whatever the locale: 210 gives "2.10".
std::string VersionText(std::uint16_t hundredths);

}  // namespace orv
