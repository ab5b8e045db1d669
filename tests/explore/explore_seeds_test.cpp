// Seeds of the scenario explorer that once broke an invariant, kept as
// regular tests: each runs its whole scenario again and must keep them all.
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "scenario.h"
#include "scenario_run.h"

class ExploreSeedsTest : public QObject {
  Q_OBJECT

 private slots:
  void keepsEveryInvariant_data() {
    QTest::addColumn<qulonglong>("seed");
    // The seed, and what it found.
    // The next-free button creating a missing counter at 0 read as giving out 0.
    QTest::newRow("19") << qulonglong{19};
    // A typed 0xFFFFFE saved as the counter's base (mended on its own branch).
    QTest::newRow("42") << qulonglong{42};
    // A port change during identification and during a load: without the
    // refusal the port closes under the exchange with DTR or RTS on, and
    // without failing requests to a closed, paused worker it hangs.
    QTest::newRow("64") << qulonglong{64};
    QTest::newRow("103") << qulonglong{103};
    // Close asked and Stop confirmed in the restart: 346 for a fully
    // programmed unit (mended on its own branch).
    QTest::newRow("398") << qulonglong{398};
  }
  void keepsEveryInvariant() {
    QFETCH(qulonglong, seed);
    const auto scenario = orv::explore::PickScenario(seed);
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
