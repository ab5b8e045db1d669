#pragma once
// One load's line in the production record, as the window and orvload both
// write it: which unit got which file and how the load ended.
#include <cstdint>
#include <optional>
#include <string>

#include "core/firmware_file.h"
#include "sequences/run_state.h"

namespace orv {

struct LoadRecord {
  std::string time;  // when the load began: local time with its offset, ISO 8601
  std::string port;  // as the operator named it
  LoadTarget target = LoadTarget::Delegate;
  std::string file;  // the firmware file's name, without its folder
  const FirmwareImage* image = nullptr;
  std::optional<std::uint32_t> serialBefore, serialAfter;  // as the unit reported them
  int code = 0;         // the outcome's code (orvload's exit status)
  std::string outcome;  // the status line the load ended with
  double seconds = 0;
  std::optional<VerifyFinding> finding;
  // Stopped once every block was written: the unit holds the image,
  // unchecked, and was not restarted.
  bool writtenNotChecked = false;
  // The backup of the unit made before the load (its path), or that it failed.
  std::optional<std::string> backupFile{};
  bool backupFailed = false;
};

// The record as one line of JSON, newline included.
std::string RecordLine(const LoadRecord& record);

// A read of a unit into a file, or a compare of a unit with one: the same
// record, told apart by its "operation". Load lines carry none.
struct ReadRecord {
  enum class Operation { Read, Compare };
  Operation operation = Operation::Read;
  std::string time;  // when the run began, as a load's
  std::string port;
  std::string file;  // the file read into or compared with, without its folder
  FirmwareKind unitKind = FirmwareKind::None;  // as the target check found it
  const FirmwareImage* image = nullptr;        // the file, once there is one
  std::optional<std::uint32_t> serialNumber;   // as the restarted unit reported it
  int code = 0;
  std::string outcome;
  double seconds = 0;
  std::size_t differences = 0;           // compare: ranges where the unit differs
  std::optional<VerifyFinding> finding;  // compare: the first byte that differs
};

std::string RecordLine(const ReadRecord& record);

// A serial number taken from a counter that no unit got and that could not
// go back to it (another load had taken one since): a line of its own, so
// that every number taken is either in a unit or in the record.
struct UnusedSerialRecord {
  std::string time;  // when it was found unused, as LoadRecord's
  std::string port;
  FirmwareKind counter = FirmwareKind::Delegate;
  std::uint32_t number = 0;
};
std::string UnusedSerialRecordLine(const UnusedSerialRecord& record);

// The local time now in the record's form; the record's time is the
// calendar's, not the clock's that paces a load.
std::string RecordTimeNow();

}  // namespace orv
