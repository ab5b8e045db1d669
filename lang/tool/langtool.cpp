// orv_langtool: turns a language's text source into what each platform's
// build makes a library of, after holding it against the reference table:
//   --c FILE   a C source defining the exported string-block image
//   --rc FILE  a resource script with a STRINGTABLE
// A translation that fails the check fails the build.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "core/language_table_check.h"
#include "core/string_source.h"
#include "core/string_table_image.h"
#include "core/utf16.h"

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

int Usage() {
  std::cerr << "usage: orv_langtool --source FILE --reference FILE --limits FILE\n"
               "                    [--tag N] [--c FILE] [--rc FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name.rfind("--", 0) != 0 || i + 1 == argc) return Usage();
    options[name.substr(2)] = argv[++i];
  }
  for (const char* required : {"source", "reference", "limits"})
    if (!options.contains(required)) return Usage();
  const std::string& sourcePath = options["source"];

  std::string sourceText, referenceText, limitsText;
  for (auto [path, text] :
       {std::pair{options["source"], &sourceText}, std::pair{options["reference"], &referenceText},
        std::pair{options["limits"], &limitsText}}) {
    if (!ReadFile(path, *text)) {
      std::cerr << "orv_langtool: cannot read " << path << "\n";
      return 1;
    }
  }
  auto source = orv::ParseTextSource(sourceText);
  auto reference = orv::ParseTextSource(referenceText);
  auto limits = orv::ParseTextLimits(limitsText);
  for (auto [path, error] :
       {std::pair{options["source"], source ? nullptr : &source.error()},
        std::pair{options["reference"], reference ? nullptr : &reference.error()},
        std::pair{options["limits"], limits ? nullptr : &limits.error()}}) {
    if (error) {
      std::cerr << path << ": " << error->message << "\n";
      return 1;
    }
  }
  const auto problems = orv::CheckTranslation(*reference, *source, *limits);
  for (const auto& problem : problems) std::cerr << sourcePath << ": " << problem << "\n";
  if (!problems.empty()) return 1;

  std::uint16_t tag = kDefaultLanguageTag;
  if (options.contains("tag"))
    tag = static_cast<std::uint16_t>(std::strtoul(options["tag"].c_str(), nullptr, 0));
  std::map<int, std::u16string> texts;
  for (const auto& [id, text] : *source)
    texts[id] = orv::Utf8ToUtf16(text).value();  // checked above
  auto image = orv::BuildStringTableImage(texts, tag);
  if (!image) {
    std::cerr << sourcePath << ": " << image.error().message << "\n";
    return 1;
  }
  const std::string from = sourcePath.substr(sourcePath.find_last_of("/\\") + 1);
  if (options.contains("c") && !WriteFile(options["c"], CSource(*image, from))) {
    std::cerr << "orv_langtool: cannot write " << options["c"] << "\n";
    return 1;
  }
  if (options.contains("rc") && !WriteFile(options["rc"], RcScript(texts, tag, from))) {
    std::cerr << "orv_langtool: cannot write " << options["rc"] << "\n";
    return 1;
  }
  return 0;
}
