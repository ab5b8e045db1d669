#include "core/language_table_check.h"

#include <map>

#include "core/utf16.h"

namespace orv {
namespace {

bool IsOneOf(char c, std::string_view set) {
  return set.find(c) != std::string_view::npos;
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : " ") + item;
  return out.empty() ? "none" : out;
}

void CheckLengths(const char* which, const TextTable& table, const TextLimits& limits,
                  std::vector<std::string>& problems) {
  for (const auto& [id, text] : table) {
    const auto limit = limits.find(id);
    if (limit == limits.end()) {
      problems.push_back(std::string(which) + " id " + std::to_string(id) + " has no Max");
      continue;
    }
    auto units = Utf8ToUtf16(text);
    if (!units) {
      problems.push_back(std::string(which) + " id " + std::to_string(id) + ": " +
                         units.error().message);
    } else if (units->size() > limit->second.maxUnits) {
      problems.push_back(std::string(which) + " id " + std::to_string(id) + " has " +
                         std::to_string(units->size()) + " characters, more than its Max " +
                         std::to_string(limit->second.maxUnits));
    }
  }
}

}  // namespace

std::vector<std::string> Placeholders(std::string_view text) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    std::size_t j = i + 1;
    while (j < text.size() && IsOneOf(text[j], "-+#0")) ++j;
    while (j < text.size() && IsOneOf(text[j], "0123456789*")) ++j;
    if (j < text.size() && text[j] == '.') {
      ++j;
      while (j < text.size() && IsOneOf(text[j], "0123456789*")) ++j;
    }
    while (j < text.size() && IsOneOf(text[j], "hlLqjzt")) ++j;
    if (j < text.size() && IsOneOf(text[j], "%diouxXeEfFgGaAcCsSpn")) {
      found.emplace_back(text.substr(i, j - i + 1));
      i = j;
    }
  }
  return found;
}

std::string AccessKey(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(text[i + 1]);
    if (lead >= 0xF0)
      length = 4;
    else if (lead >= 0xE0)
      length = 3;
    else if (lead >= 0xC0)
      length = 2;
    std::string key(text.substr(i + 1, length));
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z')
      key[0] = static_cast<char>(key[0] - 'A' + 'a');
    // Swedish capitals in UTF-8 (Å Ä Ö: C3 85, C3 84, C3 96) fold to å ä ö.
    if (key.size() == 2 && static_cast<unsigned char>(key[0]) == 0xC3) {
      const auto second = static_cast<unsigned char>(key[1]);
      if (second >= 0x80 && second <= 0x9E && second != 0x97)
        key[1] = static_cast<char>(second + 0x20);
    }
    return key;
  }
  return {};
}

std::vector<std::string> CheckTranslation(const TextTable& reference, const TextTable& translation,
                                          const TextLimits& limits) {
  std::vector<std::string> problems;
  for (const auto& [id, text] : reference)
    if (!translation.contains(id)) problems.push_back("id " + std::to_string(id) + " is missing");
  for (const auto& [id, text] : translation)
    if (!reference.contains(id))
      problems.push_back("id " + std::to_string(id) + " is not in the reference");
  CheckLengths("reference", reference, limits, problems);
  CheckLengths("translation", translation, limits, problems);

  std::map<std::string, std::map<std::string, int>> keysByGroup;
  for (const auto& [id, text] : translation) {
    const auto original = reference.find(id);
    if (original == reference.end()) continue;
    const auto expected = Placeholders(original->second);
    const auto actual = Placeholders(text);
    if (expected != actual)
      problems.push_back("id " + std::to_string(id) + " has placeholders " + Join(actual) +
                         " where the reference has " + Join(expected));
    const std::string key = AccessKey(text);
    const bool referenceHasKey = !AccessKey(original->second).empty();
    if (referenceHasKey && key.empty())
      problems.push_back("id " + std::to_string(id) + " has lost its access key");
    if (!referenceHasKey && !key.empty())
      problems.push_back("id " + std::to_string(id) + " has an access key the reference has not");
    const auto limit = limits.find(id);
    if (key.empty() || limit == limits.end() || limit->second.keyGroup.empty()) continue;
    auto [other, fresh] = keysByGroup[limit->second.keyGroup].emplace(key, id);
    // A clash the reference has itself is not the translator's to mend.
    const auto otherOriginal = reference.find(other->second);
    if (!fresh && AccessKey(otherOriginal->second) != AccessKey(original->second))
      problems.push_back("ids " + std::to_string(other->second) + " and " + std::to_string(id) +
                         " share the access key '" + key + "' in group " + limit->second.keyGroup);
  }
  return problems;
}

}  // namespace orv
