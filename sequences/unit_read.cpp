// Reading a unit through the boot-loader: the bootstrap load's first steps,
// the memory page by page, and the restart.
#include "sequences/unit_read.h"

#include <algorithm>
#include <cctype>

#include "core/processors.h"
#include "core/text_format.h"
#include "core/utf8_path.h"
#include "loader/boot_loader.h"
#include "sequences/boot_loader_steps.h"
#include "sequences/serial_numbers.h"
#include "sequences/text_ids.h"

namespace orv {
namespace {

using namespace load_steps;

// A stretch read on a line that damages, loses or adds a reply byte comes
// back different each time; one that comes back the same twice is the
// unit's. After this many reads without two alike the line is too bad.
constexpr int kReadsOfAStretchAtMost = 4;

// Consecutive addresses within one page: one set page and a read byte each.
struct Stretch {
  std::uint16_t first;
  std::uint16_t count;
};

// The stretches from first to 0xFFFF the boot-loader can reach.
std::vector<Stretch> ReadableStretches(std::uint32_t first, bool protectEeprom) {
  std::vector<Stretch> stretches;
  for (std::uint32_t at = first; at < kAddressSpaceEnd;) {
    if (protectEeprom && at >= kOnChipEepromFirst && at < kOnChipEepromEnd) {
      at = kOnChipEepromEnd;
      continue;
    }
    std::uint32_t end = std::min<std::uint32_t>((at & 0xFF00) + 0x100, kAddressSpaceEnd);
    if (protectEeprom && at < kOnChipEepromFirst) end = std::min(end, kOnChipEepromFirst);
    stretches.push_back({static_cast<std::uint16_t>(at), static_cast<std::uint16_t>(end - at)});
    at = end;
  }
  return stretches;
}

// Reads a stretch until two reads agree or, given what the file holds there,
// one read equals it. Nothing when no two reads agreed, or at once when the
// line has led the boot-loader astray: nothing more may go to it then.
std::optional<std::vector<std::uint8_t>> ReadConfirmed(LoadContext& c, const Stretch& stretch,
                                                       std::span<const std::uint8_t> expected) {
  std::vector<std::vector<std::uint8_t>> reads;
  for (int n = 0; n < kReadsOfAStretchAtMost; ++n) {
    auto read = ReadPageBytesUnarmed(c, stretch.first, stretch.count);
    if (read.astray) return std::nullopt;
    if (!read.bytes) continue;
    if (!expected.empty() && std::ranges::equal(*read.bytes, expected)) return read.bytes;
    if (std::ranges::find(reads, *read.bytes) != reads.end()) return read.bytes;
    reads.push_back(std::move(*read.bytes));
  }
  return std::nullopt;
}

// Reads the memory from first to 0xFFFF into memory; where the boot-loader
// cannot reach, memory keeps what it held. With expected (the file's bytes
// from first on) a stretch that matches it needs only one read.
void ReadMemory(LoadContext& c, std::uint32_t first, std::span<const std::uint8_t> expected,
                std::vector<std::uint8_t>& memory) {
  const auto stretches = ReadableStretches(first, c.protectEeprom);
  LoadProgress progress;
  progress.blocksTotal = static_cast<unsigned>(stretches.size());
  for (const Stretch& s : stretches) progress.bytesTotal += s.count;
  const std::string reading = BootstrapText(c, text::kReadingPercent);
  c.host.ShowStatusLine(FormatPercent(reading, 0));
  c.host.ProcessEvents();

  for (const Stretch& s : stretches) {
    const std::size_t at = s.first - first;
    const auto want = expected.empty() ? expected : expected.subspan(at, s.count);
    const auto read = ReadConfirmed(c, s, want);
    if (c.run.AbortRequested) return;
    if (!read) {
      c.run.Fail(LoadState::NoLoaderContact);
      return;
    }
    std::ranges::copy(*read, memory.begin() + static_cast<std::ptrdiff_t>(at));
    ++progress.blocksDone;
    progress.bytesDone += s.count;
    c.host.OnProgress(progress);
    c.host.ShowStatusLine(FormatPercent(reading, progress.bytesDone * 100u / progress.bytesTotal));
    c.host.ProcessEvents();
  }
}

// The run from its first prompt to the restarted unit's serial number. With
// file it compares, otherwise it reads the unit's kind's range. Leaves
// AbortRequested set when the run must end without its file.
void ReadUnit(LoadContext& c, const FirmwareImage* file, UnitRead& result) {
  // A processor setting outside the four types: no boot-loader to send.
  if (!BootLoaderUsable(c)) {
    c.run.Fail(LoadState::TargetMismatch);
    return;
  }
  StartBootLoader(c);
  if (c.run.AbortRequested) return;
  c.host.OnPhase(LoadPhase::Contact);
  SpeedChangeAndProbe(c);
  if (c.run.AbortRequested) return;
  const auto kind = TargetCheck(c);
  if (!kind) return;
  result.kind = *kind;
  if (file ? *kind != file->kind : *kind == FirmwareKind::None) {
    // A compare with the other kind's file, or an answer that names no kind.
    c.run.Fail(file ? LoadState::TargetMismatch : LoadState::NoLoaderContact);
    return;
  }
  if (!ReadTargetVersion(c)) return;

  c.host.OnPhase(LoadPhase::Read);
  result.first = file ? file->LoadAddress() : ReadFirstAddress(*kind);
  const auto expected = file ? file->Content() : std::span<const std::uint8_t>{};
  if (file) {
    // Where the boot-loader cannot reach, the unit counts as holding the file.
    result.memory.assign(expected.begin(), expected.end());
  } else {
    result.memory.assign(kAddressSpaceEnd - result.first, 0xFF);
  }
  ReadMemory(c, result.first, expected, result.memory);
  if (c.run.AbortRequested) return;

  c.host.OnPhase(LoadPhase::Restart);
  Restart(c, text::kRestartByHandAfterRead);
  c.host.OnPhase(LoadPhase::SerialNumber);
  // A unit whose firmware does not start was read all the same; it only
  // names no serial number.
  if (const auto identity = IdentifyRestartedUnit(c)) {
    result.serialNumber = identity->serialNumber;
    c.host.OnSerialNumber(identity->serialNumber, identity->serialNumber);
  }
  // Without the port the unit was never restarted.
  if (c.worker.PortLost()) c.run.Fail(LoadState::NoLoaderContact);
  c.host.HideStatusWindow();
  SetRts(c, false);
}

void StartRead(LoadContext& c) {
  RunStart(c, RunKind::Read);
  c.host.ShowStatusLine(BootstrapText(c, text::kStarting));
  c.host.ProcessEvents();
  c.worker.SetReceiveCallback(&c.reply);
}

// Writes the file of what was read; a failure ends the run.
void WriteRead(LoadContext& c, WholeFileWriter& writer, UnitRead& result) {
  if (auto written = writer.Write(result.FileBytes()); !written) {
    result.fileError = written.error().message;
    c.run.Fail(LoadState::FileNotWritten);
  }
}

std::string FileNameOf(const std::string& utf8Path) {
  return PathToUtf8(PathFromUtf8(utf8Path).filename());
}

}  // namespace

std::vector<std::uint8_t> UnitRead::FileBytes() const {
  return BuildFirmwareFile(kind, first, memory);
}

std::uint32_t ReadFirstAddress(FirmwareKind unitKind) {
  return unitKind == FirmwareKind::Central ? kLowestLoadAddress
                                           : kAddressSpaceEnd - kLargeDelegateModel;
}

LoadOutcome RunRead(LoadContext& c, const std::filesystem::path& path, UnitRead& result) {
  StartRead(c);
  auto writer = WholeFileWriter::Begin(path);
  if (!writer) {
    // Before the unit is touched: the folder takes no file.
    result.fileError = writer.error().message;
    c.run.Fail(LoadState::FileNotWritten);
  } else {
    ReadUnit(c, nullptr, result);
    if (!c.run.AbortRequested) WriteRead(c, writer.value(), result);
  }
  const auto text = [&](const LoadOutcome& o) {
    return ReadOutcomeText(c.texts, o, false, kBootstrapTextCapacity);
  };
  LoadOutcome outcome = RunEnd(c, RunKind::Read, text);
  if (outcome.done()) {
    if (auto named = writer.value().Name(path); !named) {
      result.fileError = named.error().message;
      outcome.ending = LoadOutcome::Ending::Failed;
      outcome.state = LoadState::FileNotWritten;
      c.host.ShowStatusLine(text(outcome));
    }
  }
  return outcome;
}

LoadOutcome RunCompare(LoadContext& c, UnitRead& result) {
  StartRead(c);
  ReadUnit(c, &c.image, result);
  if (!c.run.AbortRequested) {
    result.differences = DifferingRanges(result.first, result.memory, c.image.Content());
    if (!result.differences.empty()) {
      const DifferingRange& d = result.differences.front();
      c.run.finding =
          VerifyFinding{VerifyFinding::Kind::Byte, d.address, d.unitBytes[0], d.fileBytes[0]};
      c.run.Fail(LoadState::UnitDiffers);
    }
  }
  return RunEnd(c, RunKind::Read, [&](const LoadOutcome& o) {
    return ReadOutcomeText(c.texts, o, true, kBootstrapTextCapacity);
  });
}

std::optional<LoadOutcome> BackUpUnit(LoadContext& c, const BackupRequest& request) {
  StartRead(c);
  UnitRead result;
  std::error_code ignored;
  std::filesystem::create_directories(request.folder, ignored);
  auto writer = WholeFileWriter::Begin(request.folder / "backup.BIN");
  std::filesystem::path name;
  if (!writer) {
    result.fileError = writer.error().message;
    c.run.Fail(LoadState::FileNotWritten);
  } else {
    ReadUnit(c, nullptr, result);
    if (!c.run.AbortRequested) WriteRead(c, writer.value(), result);
    // Whole before anything is written to the unit.
    if (!c.run.AbortRequested) {
      name = request.folder /
             PathFromUtf8(BackupFileName(result.serialNumber, request.port, request.time));
      if (auto named = writer.value().Name(name); !named) {
        result.fileError = named.error().message;
        c.run.Fail(LoadState::FileNotWritten);
      }
    }
  }
  if (c.run.AbortRequested) {
    LoadOutcome outcome = RunEnd(c, RunKind::Read, [&](const LoadOutcome& o) {
      return FormatName(BootstrapText(c, text::kBackupFailed),
                        ReadOutcomeText(c.texts, o, false, kBootstrapTextCapacity));
    });
    outcome.backupFailed = true;
    return outcome;
  }
  c.run.backupFile = PathToUtf8(name);
  c.host.ShowStatusLine(
      FormatName(BootstrapText(c, text::kBackupSaved), FileNameOf(*c.run.backupFile)));
  return std::nullopt;
}

std::string ReadOutcomeText(const LanguageLibrary& texts, const LoadOutcome& outcome, bool compare,
                            std::size_t capacity) {
  switch (outcome.ending) {
    case LoadOutcome::Ending::Done:
      return texts.FetchText(compare ? text::kUnitHoldsFile : text::kReadingDone, capacity);
    case LoadOutcome::Ending::Stopped:
    case LoadOutcome::Ending::NotStarted:
      return texts.FetchText(text::kReadInterrupted, capacity);
    case LoadOutcome::Ending::Failed:
      break;
  }
  return outcome.StatusText(texts.FetchText(outcome.TextId(), capacity));
}

std::string BackupFileName(std::optional<std::uint32_t> serialNumber, std::string_view port,
                           std::string_view recordTime) {
  std::string name;
  if (serialNumber && *serialNumber != kNoSerialNumber && *serialNumber != kUnsetSerialNumber) {
    name = FormatSerialNumber("%08lu", *serialNumber);
  } else {
    // A port name may hold what no file name can: sim:delegate,cpu=E1, /dev/ttyUSB0.
    for (char ch : port) {
      const bool plain = std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '.';
      if (plain || !name.empty()) name += plain ? ch : '_';
    }
    if (name.empty()) name = "port";
  }
  // The date and the time of day, without the zone's offset.
  std::string stamp;
  for (char ch : recordTime.substr(0, 19)) {
    if (std::isdigit(static_cast<unsigned char>(ch))) stamp += ch;
    if (stamp.size() == 8 && ch == 'T') stamp += '-';
  }
  return name + "_" + stamp + ".BIN";
}

std::vector<DifferingRange> DifferingRanges(std::uint32_t first, std::span<const std::uint8_t> unit,
                                            std::span<const std::uint8_t> file) {
  std::vector<DifferingRange> ranges;
  const std::size_t size = std::min(unit.size(), file.size());
  for (std::size_t i = 0; i < size;) {
    if (unit[i] == file[i]) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < size && unit[i] != file[i]) ++i;
    const std::size_t shown = std::min(i - start, DifferingRange::kShownBytes);
    DifferingRange range;
    range.address = static_cast<std::uint16_t>(first + start);
    range.length = static_cast<std::uint16_t>(i - start);
    range.unitBytes.assign(unit.begin() + start, unit.begin() + start + shown);
    range.fileBytes.assign(file.begin() + start, file.begin() + start + shown);
    ranges.push_back(std::move(range));
  }
  return ranges;
}

}  // namespace orv
