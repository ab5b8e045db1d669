// orv_langtool: turns a language's text source into what each platform's
// build makes a library of, after holding it against the reference table:
//   --c FILE   a C source defining the exported string-block image
//   --rc FILE  a resource script with a STRINGTABLE
// A translation that fails the check fails the build.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "core/language_table_check.h"
#include "core/string_source.h"
#include "core/string_table_image.h"
#include "core/utf16.h"
#include "core/whole_number_option.h"

namespace {

constexpr std::uint16_t kDefaultLanguageTag = 1053;

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  return static_cast<bool>(out);
}

char HexDigit(unsigned value) {
  return "0123456789abcdef"[value & 0xF];
}

std::string CSource(const std::vector<std::uint8_t>& image, const std::string& from) {
  std::string out = "/* Made by orv_langtool from " + from +
                    "; edit the source, not this file. */\n"
                    "#if defined(_WIN32)\n#define ORV_EXPORT __declspec(dllexport)\n"
                    "#else\n#define ORV_EXPORT __attribute__((visibility(\"default\")))\n#endif\n"
                    "ORV_EXPORT const unsigned char " +
                    std::string(orv::kStringTableSymbol) + "[" + std::to_string(image.size()) +
                    "] = {";
  for (std::size_t i = 0; i < image.size(); ++i) {
    out += (i % 16 == 0) ? "\n  " : " ";
    out += "0x";
    out += HexDigit(image[i] >> 4);
    out += HexDigit(image[i]);
    out += ',';
  }
  out += "\n};\n";
  return out;
}

bool IsHex(char16_t unit) {
  return (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f') ||
         (unit >= u'A' && unit <= u'F');
}

// Everything outside printable ASCII is written as a four-digit \x escape, so
// the script needs no code page; a hex digit right after an escape is escaped
// too, so no resource compiler can read it as part of the number.
std::string RcString(std::u16string_view text) {
  std::string out = "L\"";
  bool afterEscape = false;
  for (char16_t unit : text) {
    const bool plain =
        unit >= 0x20 && unit < 0x7F && unit != u'\\' && !(afterEscape && IsHex(unit));
    if (unit == u'"') {
      out += "\"\"";
      afterEscape = false;
    } else if (plain) {
      out += static_cast<char>(unit);
      afterEscape = false;
    } else {
      out += "\\x";
      for (int shift = 12; shift >= 0; shift -= 4) out += HexDigit(unit >> shift);
      afterEscape = true;
    }
  }
  return out + "\"";
}

std::string RcScript(const std::map<int, std::u16string>& texts, std::uint16_t tag,
                     const std::string& from) {
  std::string out = "// Made by orv_langtool from " + from +
                    "; edit the source, not this file.\n"
                    "LANGUAGE " +
                    std::to_string(tag & 0x3FF) + ", " + std::to_string(tag >> 10) +
                    "\nSTRINGTABLE\nBEGIN\n";
  for (const auto& [id, text] : texts)
    if (!text.empty()) out += "  " + std::to_string(id) + ", " + RcString(text) + "\n";
  return out + "END\n";
}

constexpr int kUsage = 2;

}  // namespace

int main(int argc, char** argv) {
  std::string sourcePath, referencePath, limitsPath, cPath, rcPath;
  std::uint16_t tag = kDefaultLanguageTag;
  CLI::App app{
      "orv_langtool: holds a language's text source against the reference table and its "
      "limits, then writes what the platform's build makes the language library of"};
  // A path may begin with '/' (CLI11 reads that as an option on Windows).
  app.allow_windows_style_options(false);
  app.add_option("--source", sourcePath, "the language's text source")
      ->required()
      ->check(CLI::ExistingFile);
  app.add_option("--reference", referencePath, "the reference (English) text source")
      ->required()
      ->check(CLI::ExistingFile);
  app.add_option("--limits", limitsPath, "the length and access-key limits")
      ->required()
      ->check(CLI::ExistingFile);
  app.add_option("--tag", tag, "the language tag the tables are stored under")
      ->transform(orv::WholeNumber(0, 0xFFFF))
      ->default_val(kDefaultLanguageTag);
  app.add_option("--c", cPath, "write a C source defining the string-block image");
  app.add_option("--rc", rcPath, "write a resource script with a STRINGTABLE");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : kUsage;
  }

  std::string sourceText, referenceText, limitsText;
  for (auto [path, text] :
       {std::pair{sourcePath, &sourceText}, std::pair{referencePath, &referenceText},
        std::pair{limitsPath, &limitsText}}) {
    if (!ReadFile(path, *text)) {
      std::cerr << "orv_langtool: cannot read " << path << "\n";
      return 1;
    }
  }
  auto source = orv::ParseTextSource(sourceText);
  auto reference = orv::ParseTextSource(referenceText);
  auto limits = orv::ParseTextLimits(limitsText);
  for (auto [path, error] : {std::pair{sourcePath, source ? nullptr : &source.error()},
                             std::pair{referencePath, reference ? nullptr : &reference.error()},
                             std::pair{limitsPath, limits ? nullptr : &limits.error()}}) {
    if (error) {
      std::cerr << path << ": " << error->message << "\n";
      return 1;
    }
  }
  const auto problems = orv::CheckTranslation(*reference, *source, *limits);
  for (const auto& problem : problems) std::cerr << sourcePath << ": " << problem << "\n";
  if (!problems.empty()) return 1;

  std::map<int, std::u16string> texts;
  for (const auto& [id, text] : *source)
    texts[id] = orv::Utf8ToUtf16(text).value();  // checked above
  auto image = orv::BuildStringTableImage(texts, tag);
  if (!image) {
    std::cerr << sourcePath << ": " << image.error().message << "\n";
    return 1;
  }
  const std::string from = sourcePath.substr(sourcePath.find_last_of("/\\") + 1);
  if (!cPath.empty() && !WriteFile(cPath, CSource(*image, from))) {
    std::cerr << "orv_langtool: cannot write " << cPath << "\n";
    return 1;
  }
  if (!rcPath.empty() && !WriteFile(rcPath, RcScript(texts, tag, from))) {
    std::cerr << "orv_langtool: cannot write " << rcPath << "\n";
    return 1;
  }
  return 0;
}
