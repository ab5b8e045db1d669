#include "record/load_record.h"

#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "record/record_file.h"

namespace orv {
namespace {

const char* KindName(FirmwareKind kind) {
  switch (kind) {
    case FirmwareKind::Delegate:
      return "delegate";
    case FirmwareKind::Central:
      return "central";
    case FirmwareKind::None:
      break;
  }
  return "none";
}

std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

nlohmann::json Number(const std::optional<std::uint32_t>& n) {
  return n ? nlohmann::json(*n) : nlohmann::json(nullptr);
}

}  // namespace

std::string RecordLine(const LoadRecord& r) {
  const FirmwareImage& image = *r.image;
  const bool central = r.target == LoadTarget::Central;
  nlohmann::json record{
      {"time", r.time},
      {"port", r.port},
      {"target", central ? "central" : "delegate"},
      // A direct load talks to the central unit that passes the firmware on.
      {"unitType", central ? "central" : KindName(image.kind)},
      {"serialBefore", Number(r.serialBefore)},
      {"serialAfter", Number(r.serialAfter)},
      {"file", r.file},
      {"kind", KindName(image.kind)},
      {"version", image.FirmwareVersion() / 100.0},
      {"checkWord", Hex4(static_cast<std::uint16_t>(image.bytes[image.MemorySize()] << 8 |
                                                    image.bytes[image.MemorySize() + 1]))},
      {"code", r.code},
      {"outcome", r.outcome},
      {"seconds", static_cast<double>(static_cast<long>(r.seconds * 10)) / 10}};
  // Where the unit differs from the file, for whoever takes the unit apart.
  if (r.finding && r.finding->kind == VerifyFinding::Kind::Byte) {
    record["verifyAddress"] = "0x" + Hex4(r.finding->address);
    record["verifyUnit"] = r.finding->unitValue;
    record["verifyFile"] = r.finding->fileValue;
  } else if (r.finding) {
    record["versionAfterRestart"] = r.finding->unitValue / 100.0;
  }
  // Replace: a text in a library that is not valid UTF-8 must not lose the line.
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string RecordTimeNow() {
  const std::tm local = LocalTime(std::time(nullptr));
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  return text;
}

}  // namespace orv
