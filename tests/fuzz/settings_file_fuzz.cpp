// Any text as a settings file. Input up to the first zero byte is the file;
// after it come a value name and a text, each ended by a zero byte. What
// parses must write itself back unchanged, and a value set in it must read
// back after a write and a fresh parse.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/posix/reg_file_format.h"

namespace {

constexpr std::string_view kKey = "HKEY_CURRENT_USER\\Software\\Orvena\\OrvLoader";

std::string_view TakeField(std::string_view& rest) {
  const auto end = rest.find('\0');
  const std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(bytes), size);
  // Exactly sized heap copies, so that a read past the end shows.
  const std::string text(TakeField(rest));
  const std::string name(TakeField(rest));
  const std::string value(TakeField(rest));

  auto doc = orv::RegDocument::Parse(text, "fuzz");
  if (!doc) return 0;
  const std::string written = doc->Serialize();
  auto again = orv::RegDocument::Parse(written, "fuzz");
  if (!again || again->Serialize() != written) std::abort();

  orv::RegDocument edited = std::move(doc).value();
  edited.Set(kKey, name, orv::RegValue::Text(value));
  edited.Set(kKey, "Counter", orv::RegValue::Integer(static_cast<std::int32_t>(size) - 300));
  auto changed = orv::RegDocument::Parse(edited.Serialize(), "fuzz");
  if (!changed) std::abort();
  const orv::RegValue* counter = changed->Find(kKey, "Counter");
  if (!counter || counter->kind != orv::RegValue::Kind::kInteger ||
      counter->integer != static_cast<std::int32_t>(size) - 300)
    std::abort();
  const orv::RegValue* named = changed->Find(kKey, name);
  // A name that is "Counter" in another case is the same value.
  if (!named ||
      (named != counter && (named->kind != orv::RegValue::Kind::kText || named->text != value)))
    std::abort();
  return 0;
}
