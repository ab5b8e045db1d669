#include "core/string_source.h"

#include <charconv>
#include <vector>

namespace orv {
namespace {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Result<long> ParseNumber(std::string_view field, long largest) {
  long value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc{} || end != field.data() + field.size() || field.empty() || value < 0 ||
      value > largest)
    return Error{"'" + std::string(field) + "' is not a number from 0 to " +
                 std::to_string(largest)};
  return value;
}

Error AtLine(std::size_t index, const std::string& message) {
  return Error{"line " + std::to_string(index + 1) + ": " + message};
}

}  // namespace

std::string EscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

Result<std::string> UnescapeText(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\') {
      out += escaped[i];
      continue;
    }
    if (++i == escaped.size()) return Error{"a backslash ends the text"};
    switch (escaped[i]) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        return Error{std::string("unknown escape \\") + escaped[i]};
    }
  }
  return out;
}

Result<TextTable> ParseTextSource(std::string_view source) {
  TextTable table;
  const auto lines = SplitLines(source);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // edited on Windows
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) return AtLine(i, "no tab between id and text");
    auto id = ParseNumber(line.substr(0, tab), kLargestTextId);
    if (!id) return AtLine(i, id.error().message);
    auto text = UnescapeText(line.substr(tab + 1));
    if (!text) return AtLine(i, text.error().message);
    if (!table.emplace(static_cast<int>(*id), std::move(text).value()).second)
      return AtLine(i, "id " + std::to_string(*id) + " appears twice");
  }
  return table;
}

Result<TextLimits> ParseTextLimits(std::string_view source) {
  TextLimits limits;
  const auto lines = SplitLines(source);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
      const auto tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (fields.size() < 2 || fields.size() > 3) return AtLine(i, "expected id, max and a group");
    auto id = ParseNumber(fields[0], kLargestTextId);
    if (!id) return AtLine(i, id.error().message);
    auto max = ParseNumber(fields[1], 0xFFFF);
    if (!max) return AtLine(i, max.error().message);
    TextLimit limit{static_cast<std::size_t>(*max),
                    fields.size() == 3 ? std::string(fields[2]) : ""};
    if (!limits.emplace(static_cast<int>(*id), std::move(limit)).second)
      return AtLine(i, "id " + std::to_string(*id) + " appears twice");
  }
  return limits;
}

std::string FormatTextSource(const TextTable& table) {
  std::string out;
  for (const auto& [id, text] : table) out += std::to_string(id) + '\t' + EscapeText(text) + '\n';
  return out;
}

}  // namespace orv
