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

std::uint16_t CheckWordOf(const FirmwareImage& image) {
  return static_cast<std::uint16_t>(image.bytes[image.MemorySize()] << 8 |
                                    image.bytes[image.MemorySize() + 1]);
}

// Where the unit differs from the file, for whoever takes the unit apart.
void AddFinding(nlohmann::json& record, const std::optional<VerifyFinding>& finding) {
  if (!finding) return;
  switch (finding->kind) {
    case VerifyFinding::Kind::Byte:
      record["verifyAddress"] = "0x" + Hex4(finding->address);
      record["verifyUnit"] = finding->unitValue;
      record["verifyFile"] = finding->fileValue;
      break;
    case VerifyFinding::Kind::Version:
      record["versionAfterRestart"] = finding->unitValue / 100.0;
      break;
    case VerifyFinding::Kind::ReadsDisagree:
      record["readsDisagreeAt"] = "0x" + Hex4(finding->address);
      break;
  }
}

double Tenths(double seconds) {
  return static_cast<double>(static_cast<long>(seconds * 10)) / 10;
}

// Replace: a text in a library that is not valid UTF-8 must not lose the line.
std::string Line(const nlohmann::json& record) {
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string RecordLine(const LoadRecord& r) {
  const FirmwareImage& image = *r.image;
  const bool central = r.target == LoadTarget::Central;
  nlohmann::json record{{"time", r.time},
                        {"port", r.port},
                        {"target", central ? "central" : "delegate"},
                        // A direct load talks to the central unit that passes the firmware on.
                        {"unitType", central ? "central" : KindName(image.kind)},
                        {"serialBefore", Number(r.serialBefore)},
                        {"serialAfter", Number(r.serialAfter)},
                        {"file", r.file},
                        {"kind", KindName(image.kind)},
                        {"version", image.FirmwareVersion() / 100.0},
                        {"checkWord", Hex4(CheckWordOf(image))},
                        {"code", r.code},
                        {"outcome", r.outcome},
                        {"seconds", Tenths(r.seconds)}};
  AddFinding(record, r.finding);
  if (r.writtenNotChecked) record["writtenNotChecked"] = true;
  if (r.backupFile) record["backupFile"] = *r.backupFile;
  if (r.backupFailed) record["backupFailed"] = true;
  return Line(record);
}

std::string RecordLine(const ReadRecord& r) {
  const bool compare = r.operation == ReadRecord::Operation::Compare;
  nlohmann::json record{{"time", r.time},
                        {"operation", compare ? "compare" : "read"},
                        {"port", r.port},
                        {"unitType", KindName(r.unitKind)},
                        // The unit keeps its number.
                        {"serialBefore", Number(r.serialNumber)},
                        {"serialAfter", Number(r.serialNumber)},
                        {"file", r.file},
                        {"code", r.code},
                        {"outcome", r.outcome},
                        {"seconds", Tenths(r.seconds)}};
  if (r.image) {
    record["kind"] = KindName(r.image->kind);
    record["version"] = r.image->FirmwareVersion() / 100.0;
    record["checkWord"] = Hex4(CheckWordOf(*r.image));
  }
  if (compare) record["differences"] = r.differences;
  AddFinding(record, r.finding);
  return Line(record);
}

std::string UnusedSerialRecordLine(const UnusedSerialRecord& r) {
  const nlohmann::json record{{"time", r.time},
                              {"port", r.port},
                              {"counter", KindName(r.counter)},
                              {"unusedSerial", r.number}};
  return Line(record);
}

std::string RecordTimeNow() {
  const std::tm local = LocalTime(std::time(nullptr));
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  return text;
}

}  // namespace orv
