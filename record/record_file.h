#pragma once
// The production record's file: one JSON line per load, appended so that
// two programs writing at once never mix their lines.
#include <ctime>
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace orv {

// The broken-down local time of a moment, safe to call from any thread.
std::tm LocalTime(std::time_t moment);

// loads.jsonl next to the user's settings.
Result<std::filesystem::path> DefaultRecordFile();

// Where the window keeps the backups it makes before a load: a folder
// beside the production record.
inline Result<std::filesystem::path> DefaultBackupFolder() {
  auto record = DefaultRecordFile();
  if (!record) return record.error();
  return record->parent_path() / "backups";
}

// Appends line (which ends with its newline) with one write on a descriptor
// opened for appending, creating the file and its folder when missing.
// Writers take turns, and the start of a line left by a writer killed in
// the middle of it is removed first, so every line in the file is whole.
Result<void> AppendRecordLine(const std::filesystem::path& file, std::string_view line);

}  // namespace orv
