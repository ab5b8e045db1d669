#pragma once
// The explorer's reads of a unit: a read into a file, a compare with the
// scenario's firmware file, and the window's bootstrap load with its backup
// before it. A read or compare runs on the window's own serial worker, by
// the sequences the window's backup runs, with an operator of its own who
// answers the prompts as the scenario says and confirms its Stop. What every
// such run keeps, invariant (r):
//   - a read or compare changes no byte of the unit's memory;
//   - a read that ends done leaves a firmware file equal to the unit's
//     memory, one that does not end done leaves no file (nor a part of one);
//   - a compare that ends done saw a unit that holds the file, and one that
//     finds a difference names a byte where the unit does differ;
//   - a load with a backup writes nothing before the backup is whole: a unit
//     whose memory changed has a backup of what it held, and a backup that
//     failed left the unit as it was and no file.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scenario.h"
#include "sequences/unit_read.h"

namespace orv::test {
class RealWindow;
}

namespace orv::explore {

inline bool IsUnitRead(Operation operation) {
  return operation == Operation::Read || operation == Operation::Compare;
}

// Turns some bootstrap loads into reads and compares of the same unit and
// file, and gives some of the rest a backup. From a stream of its own, so
// that every earlier seed keeps the scenario it had.
void PickUnitReads(Scenario& scenario);

// Simulated seconds a read may take before it counts as hung: four reads of
// every page of the largest range, with room to spare.
double UnitReadSeconds();

class UnitReads {
 public:
  using Report = std::function<void(const std::string&)>;
  UnitReads(test::RealWindow& window, const Scenario& scenario, Report broke, Report say)
      : w_(window), s_(scenario), broke_(std::move(broke)), say_(std::move(say)) {}

  // Before the operation: the window's backup setting, and the unit's
  // memory as it was.
  void Prepare();
  // The scenario's read or compare; its Stop comes at its moment.
  void Operate();
  // After the operation (and the window's other checks).
  void Check(const QString& statusLine);

 private:
  std::vector<std::uint8_t> Eeprom();
  // The unit's memory as a read of it gives it: from first on, with 0xFF
  // where the boot-loader cannot reach.
  std::vector<std::uint8_t> AsRead(const std::vector<std::uint8_t>& eeprom, std::uint32_t first);
  std::vector<std::string> FilesIn(const std::string& folder) const;
  void CheckRead();
  void CheckCompare(const std::vector<std::uint8_t>& eeprom);
  void CheckBackup(const QString& statusLine, const std::vector<std::uint8_t>& eeprom);

  test::RealWindow& w_;
  const Scenario& s_;
  Report broke_, say_;
  std::vector<std::uint8_t> before_;
  std::uint32_t eepromBase_ = 0;
  QByteArray configHome_;
  bool ran_ = false;
  LoadOutcome outcome_;
  UnitRead read_;
  FirmwareImage file_;  // the compare's, or none
};

}  // namespace orv::explore
