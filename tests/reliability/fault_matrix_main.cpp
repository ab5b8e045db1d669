// The fault matrix's program. Run as a whole, it runs every cell and prints
// the table at the end. The test driver runs each line of the table as a
// process of its own, side by side, with ORV_FAULT_MATRIX_RESULTS naming a
// folder for the results; it clears that folder first (--clear-results
// FOLDER) and prints the table last (--print-table FOLDER, which fails when
// a cell broke the invariant).
#include <gtest/gtest.h>

#include <iostream>
#include <string_view>

#include "fault_matrix.h"

namespace {

class TableAtTheEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    const auto& results = orv::testing::ResultsOfThisProcess();
    if (!orv::testing::ResultsGoToFolder() && !results.empty())
      orv::testing::PrintMatrix(results, std::cout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--clear-results") {
    std::error_code ec;
    std::filesystem::remove_all(argv[2], ec);
    return std::filesystem::create_directories(argv[2], ec) || !ec ? 0 : 1;
  }
  if (argc == 3 && std::string_view(argv[1]) == "--print-table") {
    const auto results = orv::testing::ReadResults(argv[2]);
    orv::testing::PrintMatrix(results, std::cout);
    for (const auto& [name, result] : results)
      if (!result.kept) return 1;
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new TableAtTheEnd);
  return RUN_ALL_TESTS();
}
