#pragma once
// Reading a unit's memory through our boot-loader without writing to it:
// into a firmware file (read), against one (compare), and as the backup
// before a bootstrap load. Each run takes the bootstrap load's own first
// steps (the prompts without an adapter, the download, the contact, the
// target check and the version), reads the memory with set page and read
// byte, and restarts the unit as after a load; the unit keeps its serial
// number. No unlock-address block is sent, so the boot-loader would take
// even a write block forged by the line for unlock addresses, and the
// EEPROM's write protection stores nothing without them.
//
// What is read: from a delegate unit the larger of the two delegate memory
// models, 0xE180 to 0xFFFF, which holds the smaller one; from a central unit
// its whole 32 KB from 0x8000; in a compare the file's own range. Where the
// processor's on-chip EEPROM covers 0xB600-0xB7FF (ProtectEeprom) the
// external memory is out of reach and no load writes it: a read holds 0xFF
// there, as every central firmware file does, and a compare leaves it out.
//
// The file a read gives is a firmware file of the unit's kind (TypeCode
// from the target check) whose LoadAddress is the first address read, with
// the reserved text every file we make carries and a check word that holds;
// `orvload info` shows the version the image holds at 0xFFD4.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sequences/load_context.h"

namespace orv {

// A stretch of consecutive addresses where the unit does not hold the file.
struct DifferingRange {
  static constexpr std::size_t kShownBytes = 8;
  std::uint16_t address = 0;
  std::uint16_t length = 0;
  std::vector<std::uint8_t> unitBytes, fileBytes;  // the first kShownBytes at most
};

// What a read or compare learned of the unit.
struct UnitRead {
  FirmwareKind kind = FirmwareKind::None;     // from the target check
  std::uint32_t first = 0;                    // the first address read
  std::vector<std::uint8_t> memory;           // first to 0xFFFF, once the memory was read
  std::optional<std::uint32_t> serialNumber;  // as the restarted unit reported it
  std::vector<DifferingRange> differences;    // compare
  std::optional<std::string> fileError;       // why the file could not be written

  // The memory as the bytes of our firmware file.
  std::vector<std::uint8_t> FileBytes() const;
};

// The first address a read of a unit of this kind covers.
std::uint32_t ReadFirstAddress(FirmwareKind unitKind);

// Reads the unit into the file at path (UTF-8 folders welcome), which
// appears only when the run ends done and then replaces a file of that name;
// every other ending leaves nothing new under the name.
LoadOutcome RunRead(LoadContext& context, const std::filesystem::path& path, UnitRead& read);

// Reads the unit over the range of the context's image and compares: done
// when the unit holds the image there, UnitDiffers (the first byte in the
// outcome's finding, every range in read.differences) when it does not,
// TargetMismatch when the image is for the other kind of unit.
LoadOutcome RunCompare(LoadContext& context, UnitRead& read);

// Before a bootstrap load writes anything: reads the unit into
// request.folder under BackupFileName. Nothing when the backup is whole (its
// path is then in the run state, and the load goes on); otherwise the
// backup's ending, after the common end of the run (backupFailed set).
std::optional<LoadOutcome> BackUpUnit(LoadContext& context, const BackupRequest& request);

// The status-line text a read or compare ended with.
std::string ReadOutcomeText(const LanguageLibrary& texts, const LoadOutcome& outcome, bool compare,
                            std::size_t capacity);

// A backup's file name: the unit's serial number (eight digits), or the port
// when the unit reported none, and the load's local time, from the record's
// "2026-12-11T17:07:50+0100" to "20261211-170750".
std::string BackupFileName(std::optional<std::uint32_t> serialNumber, std::string_view port,
                           std::string_view recordTime);

// The stretches of consecutive addresses, from first on, where unit and file
// differ.
std::vector<DifferingRange> DifferingRanges(std::uint32_t first, std::span<const std::uint8_t> unit,
                                            std::span<const std::uint8_t> file);

}  // namespace orv
