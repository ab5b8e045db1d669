// Seeds of the scenario explorer that once broke an invariant, kept as
// regular tests: each runs its whole scenario again and must keep them all.
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "scenario.h"
#include "scenario_run.h"

class ExploreSeedsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { orv::explore::KeepScenarioFoldersInMemory(); }

  // The picker is a function of the seed alone, and a range like CI's
  // reaches every operation, fault and operator action.
  void pickerCoversItsSpace() {
    std::set<std::string> seen;
    for (std::uint64_t seed = 1; seed <= 600; ++seed) {
      const auto s = orv::explore::PickScenario(seed);
      QCOMPARE(orv::explore::Describe(orv::explore::PickScenario(seed)), orv::explore::Describe(s));
      seen.insert(orv::explore::Name(s.operation));
      for (const auto& f : s.faults) {
        seen.insert(orv::explore::FaultKinds()[f.kind].name);
        if (f.aim) seen.insert(orv::explore::Name(f.aim->exchange));
      }
      for (const auto& a : s.actions) seen.insert(orv::explore::Name(a.kind));
      for (const char* option : {"cpu=A0", "cpu=A1", "cpu=E0", "cpu=E1", "cable=null-modem",
                                 "firmware=none", "firmware=foreign", "serial=16777214",
                                 "serial=16777215", "serial=16777213", "refuse-serial"})
        if (s.unit.find(option) != std::string::npos) seen.insert(option);
      if (s.loadAddress == orv::sim::kCentralLoad) seen.insert("central file");
      if (s.delegateCounter && *s.delegateCounter >= 0xFFFFFC) seen.insert("counter near the top");
      if (s.backupBeforeLoad) seen.insert("backup");
    }
    std::vector<std::string> wanted = {"central file",     "counter near the top",
                                       "cpu=A0",           "cpu=A1",
                                       "cpu=E0",           "cpu=E1",
                                       "cable=null-modem", "firmware=none",
                                       "firmware=foreign", "serial=16777214",
                                       "serial=16777215",  "serial=16777213",
                                       "refuse-serial",    "backup"};
    for (auto op : {orv::explore::Operation::BootstrapLoad, orv::explore::Operation::DirectLoad,
                    orv::explore::Operation::Identify, orv::explore::Operation::SerialAssignment,
                    orv::explore::Operation::Unlock, orv::explore::Operation::DataChannel,
                    orv::explore::Operation::Read, orv::explore::Operation::Compare})
      wanted.push_back(orv::explore::Name(op));
    for (const auto& kind : orv::explore::FaultKinds()) wanted.push_back(kind.name);
    for (int e = 0; e <= static_cast<int>(orv::explore::Exchange::ReadPage); ++e)
      wanted.push_back(orv::explore::Name(static_cast<orv::explore::Exchange>(e)));
    for (auto a : {orv::explore::ActionKind::Stop, orv::explore::ActionKind::PortChange,
                   orv::explore::ActionKind::CloseWindow, orv::explore::ActionKind::LoadMenu,
                   orv::explore::ActionKind::ConfigureMenu})
      wanted.push_back(orv::explore::Name(a));
    for (const auto& w : wanted) QVERIFY2(seen.count(w), w.c_str());
  }

  void keepsEveryInvariant_data() {
    QTest::addColumn<qulonglong>("seed");
    QTest::addColumn<bool>("bytePositions");
    // The seed, and what it found. The first ones were found with faults at
    // host byte positions alone and replay so.
    // The next-free button creating a missing counter at 0 read as giving out 0.
    QTest::newRow("19") << qulonglong{19} << true;
    // A typed 0xFFFFFE saved into the unit and as the counter's base.
    QTest::newRow("42") << qulonglong{42} << true;
    // A port change during identification and during a load: without the
    // refusal the port closes under the exchange with DTR or RTS on, and
    // without failing requests to a closed, paused worker it hangs.
    QTest::newRow("64") << qulonglong{64} << true;
    QTest::newRow("103") << qulonglong{103} << true;
    // Close asked and Stop confirmed in the restart: 346 for a fully
    // programmed unit.
    QTest::newRow("398") << qulonglong{398} << true;
    // The load run's counter passing over 0xFFFFFE read as a jump.
    QTest::newRow("300") << qulonglong{300} << true;
    // The counter created at its start by a numbering the unit did not
    // acknowledge read as giving out 999.
    QTest::newRow("1887") << qulonglong{1887} << true;
    // A Stop during programming into a unit whose damaged image already had
    // the bytes not yet written: 346 is right, the check read it as wrong.
    QTest::newRow("2018430") << qulonglong{2018430} << true;
    // A Stop in the last per cent of the blocks, where the status line
    // already reads "100% done": 346 is right there too.
    QTest::newRow("2042179") << qulonglong{2042179} << true;
    // A bit flipped on the way to the unit programmed and acknowledged:
    // "Loading done!" for a corrupted central unit, before the read-back.
    QTest::newRow("1002266") << qulonglong{1002266} << true;
    // A compare on a line that drops bytes: a lost command byte made a
    // write block that armed the boot-loader, a second one overwrote its
    // RAM, and two reads of the wrong memory agreed on a difference.
    QTest::newRow("1002062") << qulonglong{1002062} << true;
    // A compare on a line that drops bytes: a lost page byte left the next
    // command's 0x01 as the page, the boot-loader's RAM, and a memory test
    // made of the commands after it overwrote its code.
    QTest::newRow("3001685") << qulonglong{3001685} << true;
    // Close asked and Stop confirmed during the read-back: 346 and
    // "interrupted" for a unit that held the whole image, unchecked and not
    // restarted.
    QTest::newRow("1357") << qulonglong{1357} << true;
    // The following ones were found with faults aimed at exchanges.
    // A Stop during programming after a backup: the backup's own restart
    // had shown the status window, read as the load's restart, so 346 was
    // taken for a message after the last block.
    QTest::newRow("10084469") << qulonglong{10084469} << false;
    QTest::newRow("10049969") << qulonglong{10049969} << false;
    // A read whose target check met a flipped bit: a delegate unit read as
    // a central one, its file of the wrong kind and range told done. The
    // unit is now asked twice.
    QTest::newRow("10048524") << qulonglong{10048524} << false;
    QTest::newRow("10076761") << qulonglong{10076761} << false;
    // Two flipped bits that cancel in the frame's sum: the configuration
    // page's number reached the unit damaged and was acknowledged (allowed,
    // not broken: see the explorer).
    QTest::newRow("10003392") << qulonglong{10003392} << false;
    // A Stop during the read-back after a backup: the status line rightly
    // named the backup after "not checked", read as another ending.
    QTest::newRow("20060850") << qulonglong{20060850} << false;
  }
  void keepsEveryInvariant() {
    QFETCH(qulonglong, seed);
    QFETCH(bool, bytePositions);
    const auto scenario =
        orv::explore::PickScenario(seed, bytePositions ? orv::explore::FaultModel::BytePositions
                                                       : orv::explore::FaultModel::Exchanges);
    orv::explore::RunOptions options;
    options.onHang = [seed](std::string_view why) {
      std::fprintf(stderr, "seed %llu hung: %.*s\n", static_cast<unsigned long long>(seed),
                   static_cast<int>(why.size()), why.data());
      std::abort();
    };
    const auto report = orv::explore::RunScenario(scenario, options);
    QString broken;
    for (const auto& b : report.broken) broken += QString::fromStdString(b) + "; ";
    QVERIFY2(report.broken.empty(),
             qPrintable(QString::fromStdString(orv::explore::Describe(scenario)) + " | " + broken));
  }
};

QTEST_MAIN(ExploreSeedsTest)
#include "explore_seeds_test.moc"
