#include "core/posix/reg_file_format.h"

#include <algorithm>
#include <cstdio>

namespace orv {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";
constexpr std::string_view kDwordPrefix = "dword:";

bool SameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return lower(x) == lower(y);
  });
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

// Reads a quoted text from the start of s and leaves s after its closing quote.
std::optional<std::string> TakeQuoted(std::string_view& s) {
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == s.size()) return std::nullopt;
    switch (s[i]) {
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::int32_t> ParseDword(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  return static_cast<std::int32_t>(v);
}

Error LineError(std::string_view where, std::size_t line, std::string_view reason) {
  return Error{std::string(where) + ":" + std::to_string(line) + ": " + std::string(reason)};
}

}  // namespace

std::string FormatValueLine(std::string_view name, const RegValue& value) {
  std::string out;
  if (name.empty()) {
    out = "@";
  } else {
    out = "\"";
    AppendEscaped(out, name);
    out += '"';
  }
  out += '=';
  if (value.kind == RegValue::Kind::kInteger) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<std::uint32_t>(value.integer));
    out += kDwordPrefix;
    out += digits;
  } else {
    out += '"';
    AppendEscaped(out, value.text);
    out += '"';
  }
  return out;
}

Result<RegDocument> RegDocument::Parse(std::string_view text, std::string_view where) {
  RegDocument doc;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t lineNo = 0;
  std::string currentKey;
  bool inKey = false;
  bool seenContent = false;
  bool continuing = false;  // the previous line of another type ended in '\'
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNo;
    std::string_view line = TrimRight(raw);
    if (continuing) {
      doc.lines_.back().raw += '\n';
      doc.lines_.back().raw += line;
      continuing = line.ends_with('\\');
      continue;
    }
    Line entry;
    entry.raw = line;
    std::string_view body = TrimLeft(line);
    if (body.empty() || body.front() == ';') {
      doc.lines_.push_back(std::move(entry));
      continue;
    }
    if (!seenContent && (body == kHeader || body == kOldHeader)) {
      seenContent = true;
      doc.lines_.push_back(std::move(entry));
      continue;
    }
    seenContent = true;
    if (body.front() == '[') {
      if (body.back() != ']' || body.size() < 3) return LineError(where, lineNo, "bad key line");
      std::string key(body.substr(1, body.size() - 2));
      if (doc.HasKey(key)) return LineError(where, lineNo, "key [" + key + "] appears twice");
      entry.isKey = true;
      entry.key = key;
      currentKey = std::move(key);
      inKey = true;
      doc.lines_.push_back(std::move(entry));
      continue;
    }
    if (!inKey) return LineError(where, lineNo, "value outside any [key]");
    std::string name;
    if (body.front() == '@') {
      body.remove_prefix(1);
    } else {
      auto quoted = TakeQuoted(body);
      if (!quoted) return LineError(where, lineNo, "bad value name");
      name = std::move(*quoted);
    }
    body = TrimLeft(body);
    if (body.empty() || body.front() != '=') return LineError(where, lineNo, "'=' expected");
    body = TrimLeft(body.substr(1));
    for (const Line& l : doc.lines_) {
      if (l.isValue && SameName(l.key, currentKey) && SameName(l.name, name))
        return LineError(where, lineNo, "value \"" + name + "\" appears twice");
    }
    if (body.starts_with('"')) {
      auto value = TakeQuoted(body);
      if (!value || !body.empty()) return LineError(where, lineNo, "bad text value");
      entry.value = RegValue::Text(*value);
    } else if (body.starts_with(kDwordPrefix)) {
      auto value = ParseDword(body.substr(kDwordPrefix.size()));
      if (!value) return LineError(where, lineNo, "bad dword value");
      entry.value = RegValue::Integer(*value);
    } else if (body.starts_with("hex") || body == "-") {
      // Binary, expandable and multi-texts: kept, but readable as neither type.
      entry.value.kind = RegValue::Kind::kOther;
      continuing = body.ends_with('\\');
    } else {
      return LineError(where, lineNo, "unknown value type");
    }
    entry.isValue = true;
    entry.key = currentKey;
    entry.name = std::move(name);
    doc.lines_.push_back(std::move(entry));
  }
  if (continuing) return LineError(where, lineNo, "value continues past the end");
  return doc;
}

const RegValue* RegDocument::Find(std::string_view key, std::string_view name) const {
  for (const Line& l : lines_) {
    if (l.isValue && SameName(l.key, key) && SameName(l.name, name)) return &l.value;
  }
  return nullptr;
}

bool RegDocument::HasKey(std::string_view key) const {
  return std::ranges::any_of(lines_,
                             [&](const Line& l) { return l.isKey && SameName(l.key, key); });
}

void RegDocument::AddKey(std::string_view key) {
  if (HasKey(key)) return;
  if (lines_.empty()) {
    Line header;
    header.raw = kHeader;
    lines_.push_back(std::move(header));
  }
  if (!lines_.back().raw.empty()) lines_.push_back(Line{});
  Line header;
  header.raw = "[" + std::string(key) + "]";
  header.isKey = true;
  header.key = key;
  lines_.push_back(std::move(header));
}

void RegDocument::Set(std::string_view key, std::string_view name, const RegValue& value) {
  for (Line& l : lines_) {
    if (l.isValue && SameName(l.key, key) && SameName(l.name, name)) {
      l.raw = FormatValueLine(l.name, value);
      l.value = value;
      return;
    }
  }
  AddKey(key);
  // After the key's last value, or right after its [key] line.
  std::size_t at = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if ((lines_[i].isKey || lines_[i].isValue) && SameName(lines_[i].key, key)) at = i + 1;
  }
  Line entry;
  entry.raw = FormatValueLine(name, value);
  entry.isValue = true;
  entry.key = key;
  entry.name = name;
  entry.value = value;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
}

std::string RegDocument::Serialize() const {
  std::string out;
  for (const Line& l : lines_) {
    out += l.raw;
    out += '\n';
  }
  return out;
}

}  // namespace orv
