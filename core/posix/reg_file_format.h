#pragma once
// The settings file in the text form of a registry export:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Orvena\OrvLoader]
//   "ComPortUpd"=dword:00000001
//   "SourceFile"="/home/tech/fw.s19"
//
// Names and texts escape '\' and '"' with a backslash (and line breaks as \n
// and \r, so a value stays on one line). Key and value names compare without
// regard to ASCII case, as in the registry. Lines the program does not write
// itself (comments, other keys, other value types) are kept as they stand.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace orv {

struct RegValue {
  enum class Kind { kInteger, kText, kOther };
  Kind kind = Kind::kOther;
  std::int32_t integer = 0;
  std::string text;

  static RegValue Integer(std::int32_t v) { return {Kind::kInteger, v, {}}; }
  static RegValue Text(std::string_view v) { return {Kind::kText, 0, std::string(v)}; }
};

class RegDocument {
 public:
  // Fails with "<where>:<line>: <reason>" for the first line it cannot read.
  static Result<RegDocument> Parse(std::string_view text, std::string_view where);

  const RegValue* Find(std::string_view key, std::string_view name) const;
  bool HasKey(std::string_view key) const;
  void AddKey(std::string_view key);
  // Replaces the value's line, or adds it at the end of its key (adding the key).
  void Set(std::string_view key, std::string_view name, const RegValue& value);
  std::string Serialize() const;

 private:
  struct Line {
    std::string raw;     // the line as it will be written (continuations included)
    bool isKey = false;  // a [key] line
    bool isValue = false;
    std::string key;  // the key a value line belongs to, or the key of a [key] line
    std::string name;
    RegValue value;
  };
  std::vector<Line> lines_;
};

// One value line as the program writes it.
std::string FormatValueLine(std::string_view name, const RegValue& value);

}  // namespace orv
