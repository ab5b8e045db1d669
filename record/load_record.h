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
};

// The record as one line of JSON, newline included.
std::string RecordLine(const LoadRecord& record);

// The local time now in the record's form; the record's time is the
// calendar's, not the clock's that paces a load.
std::string RecordTimeNow();

}  // namespace orv
