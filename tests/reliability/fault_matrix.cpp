#include "fault_matrix.h"

#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <utility>

#include "sequences/text_ids.h"
#include "serial/sercom.h"

namespace orv::testing {
namespace {

constexpr const char* kResultsVariable = "ORV_FAULT_MATRIX_RESULTS";

// The speed change and the contact probe go out before the unlock block.
constexpr std::uint64_t kBytesBeforeUnlockBlock = 2 + 6;
constexpr std::uint64_t kUnitFrameOfABlock =
    serial::kFrameOverhead + 3 + serial::kFirmwareBlockBytes;
// The Identify request goes out before the serial number's write.
constexpr std::uint64_t kIdentifyRequest = serial::kFrameOverhead + 1;

MatrixResults& Results() {
  static MatrixResults results;
  return results;
}

}  // namespace

const std::vector<RowPlan>& MatrixRows() {
  using enum Window;
  // Short write cycles keep the small boot-loader, which programs byte by
  // byte, near the speed of the line. The small row starts its unit by
  // hand, the large one through the loader adapter, so both restarts are
  // covered; the direct load needs a central unit that takes 7424 bytes.
  static const std::vector<RowPlan> rows = {
      {MatrixRow::SmallLoader,
       "SmallLoader",
       "sim:delegate,cpu=A1,cable=null-modem,write-cycle-ms=1",
       256,
       false,
       {Download, Contact, UnlockBlock, Programming, ReadBack, Restart, SerialNumber, SerialWrite}},
      {MatrixRow::LargeLoader,
       "LargeLoader",
       "sim:delegate,cpu=E1,write-cycle-ms=1",
       512,
       true,
       {Download, Contact, UnlockBlock, Programming, ReadBack, Restart, SerialNumber, SerialWrite}},
      {MatrixRow::SmallLoaderNoSelfCheck,
       "SmallNoSelfCheck",
       "sim:delegate,cpu=A1,cable=null-modem,write-cycle-ms=1,self-check=off,firmware=none",
       256,
       false,
       {Download, Contact, UnlockBlock, Programming, ReadBack, Restart, SerialNumber, SerialWrite}},
      {MatrixRow::LargeLoaderNoSelfCheck,
       "LargeNoSelfCheck",
       "sim:delegate,cpu=E1,write-cycle-ms=1,self-check=off,firmware=none",
       512,
       true,
       {Download, Contact, UnlockBlock, Programming, ReadBack, Restart, SerialNumber, SerialWrite}},
      {MatrixRow::DirectLoad,
       "DirectLoad",
       "sim:central,version=1.09",
       512,
       true,
       {StartRequest, Blocks, Verify}},
  };
  return rows;
}

const std::vector<Fault>& MatrixFaults() {
  static const std::vector<Fault> faults = {
      Fault::LowBitErrors, Fault::HighBitErrors, Fault::DroppedBytes, Fault::Mute,
      Fault::StuckCell,    Fault::WeakCell,      Fault::PowerLoss};
  return faults;
}

const RowPlan& PlanOf(MatrixRow row) {
  for (const auto& plan : MatrixRows())
    if (plan.row == row) return plan;
  std::abort();
}

const char* Name(Window window) {
  switch (window) {
    case Window::Download:
      return "Download";
    case Window::Contact:
      return "Contact";
    case Window::UnlockBlock:
      return "UnlockBlock";
    case Window::Programming:
      return "Programming";
    case Window::ReadBack:
      return "ReadBack";
    case Window::Restart:
      return "Restart";
    case Window::SerialNumber:
      return "SerialNumber";
    case Window::SerialWrite:
      return "SerialWrite";
    case Window::StartRequest:
      return "StartRequest";
    case Window::Blocks:
      return "Blocks";
    case Window::Verify:
      return "Verify";
  }
  return "?";
}

const char* Name(Fault fault) {
  switch (fault) {
    case Fault::LowBitErrors:
      return "BitErrorsLow";
    case Fault::HighBitErrors:
      return "BitErrorsHigh";
    case Fault::DroppedBytes:
      return "DroppedBytes";
    case Fault::Mute:
      return "Mute";
    case Fault::StuckCell:
      return "StuckCell";
    case Fault::WeakCell:
      return "WeakCell";
    case Fault::PowerLoss:
      return "PowerLoss";
  }
  return "?";
}

WindowBounds Bounds(Window window, unsigned blockSize) {
  switch (window) {
    case Window::Download:
      return {LoadPhase::Download, 0, std::nullopt};
    case Window::Contact:
      return {LoadPhase::Contact, 0, std::nullopt};
    case Window::UnlockBlock:
      return {LoadPhase::Contact, kBytesBeforeUnlockBlock, 2 + blockSize};
    case Window::Programming:
      return {LoadPhase::Programming, 0, std::nullopt};
    case Window::ReadBack:
      return {LoadPhase::ReadBack, 0, std::nullopt};
    case Window::Restart:
      return {LoadPhase::Restart, std::nullopt, std::nullopt};
    case Window::SerialNumber:
      return {LoadPhase::SerialNumber, 0, std::nullopt};
    case Window::SerialWrite:
      return {LoadPhase::SerialNumber, kIdentifyRequest, std::nullopt};
    case Window::StartRequest:
      return {LoadPhase::Programming, 0, kUnitFrameOfABlock};
    case Window::Blocks:
      return {LoadPhase::Programming, kUnitFrameOfABlock, std::nullopt};
    case Window::Verify:
      return {LoadPhase::Verify, 0, std::nullopt};
  }
  std::abort();
}

std::vector<MatrixLine> AllLines() {
  std::vector<MatrixLine> lines;
  for (const auto& row : MatrixRows())
    for (Window window : row.windows) lines.push_back({row.row, window});
  return lines;
}

std::string LineName(const MatrixLine& line) {
  return std::string(PlanOf(line.row).name) + "_" + Name(line.window);
}

void PrintTo(const MatrixLine& line, std::ostream* out) {
  *out << LineName(line);
}

std::string CellName(const Cell& cell) {
  return LineName({cell.row, cell.window}) + "_" + Name(cell.fault);
}

bool ResultsGoToFolder() {
  const char* folder = std::getenv(kResultsVariable);
  return folder && *folder;
}

void RecordResult(const Cell& cell, const CellResult& result) {
  Results()[CellName(cell)] = result;
  if (!ResultsGoToFolder()) return;
  const std::filesystem::path folder = std::getenv(kResultsVariable);
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  std::ofstream(folder / CellName(cell)) << result.outcome << ' ' << result.opened << ' '
                                         << result.kept << ' ' << result.seconds << '\n';
}

const MatrixResults& ResultsOfThisProcess() {
  return Results();
}

MatrixResults ReadResults(const std::filesystem::path& folder) {
  MatrixResults results;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::ifstream in(entry.path());
    CellResult r;
    if (in >> r.outcome >> r.opened >> r.kept >> r.seconds)
      results[entry.path().filename().string()] = r;
  }
  return results;
}

void PrintMatrix(const MatrixResults& results, std::ostream& out) {
  constexpr int kFirst = 32, kColumn = 14;
  static const std::pair<int, const char*> kOutcomes[] = {
      {text::kLoadingDone, "loading done"},
      {text::kNoEcho, "no echo"},
      {text::kEchoMismatch, "echo mismatch"},
      {text::kNoLoaderContact, "no contact"},
      {text::kWriteFailed, "write failed"},
      {text::kTargetMismatch, "target mismatch"},
      {text::kSerialWriteFailed, "serial number not written"},
      {text::kVerifyFailed, "verify failed"},
      {text::kOldFirmwareStillRuns, "old version after restart"},
  };
  out << "\nFault matrix: the text id of each run's last status line\n ";
  for (const auto& [id, meaning] : kOutcomes) out << ' ' << id << ' ' << meaning << ',';
  out << "\n  * the run never reached the fault's phase, ! the invariant broke, - not run\n\n";
  out << std::left << std::setw(kFirst) << "row / phase";
  for (Fault fault : MatrixFaults()) out << std::setw(kColumn) << Name(fault);
  out << "longest s\n";
  double longest = 0, total = 0;
  for (const auto& row : MatrixRows()) {
    for (Window window : row.windows) {
      out << std::setw(kFirst) << (std::string(row.name) + " / " + Name(window));
      std::optional<double> rowLongest;
      for (Fault fault : MatrixFaults()) {
        auto it = results.find(CellName({row.row, window, fault}));
        std::string text = "-";
        if (it != results.end()) {
          const CellResult& r = it->second;
          text = std::to_string(r.outcome) + (r.opened ? "" : "*") + (r.kept ? "" : "!");
          rowLongest = std::max(rowLongest.value_or(0), r.seconds);
          total += r.seconds;
        }
        out << std::setw(kColumn) << text;
      }
      if (rowLongest) {
        longest = std::max(longest, *rowLongest);
        out << std::fixed << std::setprecision(1) << *rowLongest;
      }
      out << "\n";
    }
  }
  out << "\n"
      << results.size() << " cells, " << std::fixed << std::setprecision(0) << total
      << " s of runs, the longest " << longest << " s\n";
}

}  // namespace orv::testing
