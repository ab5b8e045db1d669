#pragma once
// The axes of the fault matrix and its results: which load runs (rows),
// which faults (columns) in which stretch of the run (phases), and the
// outcome of every cell, kept in this process or, when the cells run as
// separate processes, in a folder of one file per cell.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sequences/run_host.h"

namespace orv::testing {

enum class MatrixRow {
  SmallLoader,
  LargeLoader,
  DirectLoad,
  // Erased units whose firmware runs whatever it holds: only the read-back
  // stands between a damaged image and "Loading done!".
  SmallLoaderNoSelfCheck,
  LargeLoaderNoSelfCheck,
};

// A stretch of a run in which a fault is on. It opens as the run enters
// `phase`, at the host's byte `skip` bytes later (at once when skip is
// empty: nothing goes out in that stretch), and closes after `length`
// host bytes, or when the run leaves the phase.
enum class Window {
  Download,
  Contact,
  UnlockBlock,
  Programming,
  ReadBack,
  Restart,
  SerialNumber,  // the Identify after the restart
  SerialWrite,   // the serial number's write, once the Identify has found none
  StartRequest,
  Blocks,
  Verify,
};

enum class Fault {
  LowBitErrors,
  HighBitErrors,
  DroppedBytes,
  Mute,
  StuckCell,
  WeakCell,
  PowerLoss
};

struct RowPlan {
  MatrixRow row;
  const char* name;
  const char* unit;  // sim: name
  std::uint16_t loaderSize;
  bool adapter;
  std::vector<Window> windows;
};

struct WindowBounds {
  LoadPhase phase;
  std::optional<std::uint64_t> skip;
  std::optional<std::uint64_t> length;
};

const std::vector<RowPlan>& MatrixRows();
const std::vector<Fault>& MatrixFaults();
const RowPlan& PlanOf(MatrixRow row);
const char* Name(Window window);
const char* Name(Fault fault);
WindowBounds Bounds(Window window, unsigned blockSize);

// A line of the table: one load run and one of its phases, with every fault.
struct MatrixLine {
  MatrixRow row;
  Window window;
};
std::vector<MatrixLine> AllLines();
// Row and phase joined by '_': a test name.
std::string LineName(const MatrixLine& line);
void PrintTo(const MatrixLine& line, std::ostream* out);

struct Cell {
  MatrixRow row;
  Window window;
  Fault fault;
};
// Row, phase and fault joined by '_': a file name.
std::string CellName(const Cell& cell);

struct CellResult {
  int outcome = 0;      // text id of the run's last status line
  bool opened = false;  // the run reached the fault's window
  bool kept = false;    // the invariant held
  double seconds = 0;
};

// Results by cell name.
using MatrixResults = std::map<std::string, CellResult>;

// Keeps the result in memory, and in the folder named by the environment
// variable ORV_FAULT_MATRIX_RESULTS when it is set.
void RecordResult(const Cell& cell, const CellResult& result);
const MatrixResults& ResultsOfThisProcess();
bool ResultsGoToFolder();
MatrixResults ReadResults(const std::filesystem::path& folder);

// The table: a line per row and phase, a column per fault.
void PrintMatrix(const MatrixResults& results, std::ostream& out);

}  // namespace orv::testing
