// The window's Start/Stop and Configure over the real layers: whole runs on
// simulated units through the serial worker, the operator scripted at the
// message box.
#include <QTest>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <span>

#include <nlohmann/json.hpp>

#include "core/text_format.h"
#include "sequences/text_ids.h"
#include "tests/ui/real_window.h"

using orv::Answer;
using orv::test::RealWindow;
using orv::test::WindowSetup;
namespace text = orv::text;

namespace {

using orv::test::LinesOf;
using orv::test::UnitLines;

std::vector<std::uint8_t> UnitMemoryFrom(orv::sim::RealTimeUnit& unit, std::uint32_t address) {
  std::vector<std::uint8_t> memory;
  unit.Control([&](orv::sim::SimUnit& u, orv::sim::SimTime) {
    const auto& cells = u.eeprom().contents();
    memory.assign(cells.begin() + (address - u.eeprom_base()), cells.end());
  });
  return memory;
}

// The production record's lines, as JSON.
std::vector<nlohmann::json> RecordLines(const std::filesystem::path& file) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

void ExpectIdleControls(RealWindow& w) {
  QCOMPARE(w.form->StartLoadButton->text(), w.Text(text::kStart));
  for (QAction* item :
       {w.form->ConfigureMenu, w.form->Konfigurera, w.form->FileMenu, w.form->Ladda}) {
    QVERIFY2(item->isEnabled(), qPrintable(item->objectName()));
  }
  QVERIFY(!w.sequences->Run().LoadRunning);
}

}  // namespace

class WindowSequencesTest : public QObject {
  Q_OBJECT

 private slots:
  // Delegate firmware by bootstrap into an unnumbered delegate unit: the
  // image lands whole, the unit gets the first number, the line is idle.
  void bootstrapLoadThroughStart() {
    RealWindow w;
    w.AttachUnit("sim:delegate,cpu=E1");
    QVERIFY(w.unit);
    WindowSetup setup;
    setup.firmware = w.WriteFirmware(orv::sim::UnitKind::kDelegate, 210, 0xE180);
    QVERIFY(w.Open(setup));
    w.form->FormShow();
    QVERIFY(w.form->AdapterPresent);
    QVERIFY(w.form->StartLoadButton->isEnabled());
    w.form->LaddaClick();
    QCOMPARE(w.form->MainRzPageControl->currentWidget(), w.form->LoadTabSheet);
    w.form->SelectTargetItem(0);

    // The menu items are disabled while the run is under way.
    bool menusDisabledDuringRun = false;
    w.onMessage = [&](int) {
      menusDisabledDuringRun |= !w.form->Ladda->isEnabled() && !w.form->FileMenu->isEnabled() &&
                                w.form->StartLoadButton->text() == w.Text(text::kStop);
    };
    QTest::mouseClick(w.form->StartLoadButton, Qt::LeftButton);

    QCOMPARE(w.form->LoadStatusLine->text(), w.Text(text::kLoadingDone));
    QCOMPARE(w.form->LoadStatusLine->text(), QStringLiteral("Loading done!"));
    ExpectIdleControls(w);
    QVERIFY(menusDisabledDuringRun);
    QVERIFY(w.Shown(0));  // the formatted serial-number message
    const auto& image = *w.firmware->Selection().Image();
    QCOMPARE(UnitMemoryFrom(*w.unit, image.LoadAddress()),
             std::vector<std::uint8_t>(image.Content().begin(), image.Content().end()));
    auto counter = w.store->ReadInteger(orv::kSettingNames.delegateSerial);
    QVERIFY(counter.ok());
    QCOMPARE(*counter, 1000);
    const UnitLines lines = LinesOf(*w.unit);
    QVERIFY(!lines.dtr);
    QVERIFY(!lines.rts);

    // The production record has the load's line, as orvload writes it.
    const auto record = RecordLines(w.recordFile);
    QCOMPARE(record.size(), std::size_t{1});
    const nlohmann::json& line = record.front();
    QCOMPARE(line.value("port", std::string()), std::string("COM9"));
    QCOMPARE(line.value("target", std::string()), std::string("delegate"));
    QCOMPARE(line.value("unitType", std::string()), std::string("delegate"));
    QCOMPARE(line.value("file", std::string()), std::string("firmware.BIN"));
    QCOMPARE(line.value("version", 0.0), 2.1);
    QCOMPARE(line.value("code", -1), 0);
    QCOMPARE(line.value("outcome", std::string()), std::string("Loading done!"));
    QCOMPARE(line.value("serialBefore", -1), 0);
    QCOMPARE(line.value("serialAfter", -1), 1000);
    QVERIFY(line["time"].is_string() && line["seconds"].get<double>() > 0);
  }

  // Stop confirmed while the read-back runs: the message and the status
  // line say the firmware is written but not checked and the unit not
  // restarted, and so does the record.
  void stopDuringTheReadBackIsToldAndRecorded() {
    RealWindow w;
    w.AttachUnit("sim:delegate,cpu=E1");
    WindowSetup setup;
    setup.firmware = w.WriteFirmware(orv::sim::UnitKind::kDelegate, 210, 0xE180);
    QVERIFY(w.Open(setup));
    w.form->FormShow();
    w.form->LaddaClick();
    w.form->SelectTargetItem(0);

    // The read-back's progress: what stands before the number.
    const QString readBack = w.Text(text::kVerifyingPercent).section(QLatin1Char('%'), 0, 0);
    bool stopped = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (stopped || !w.form->LoadStatusLine->text().startsWith(readBack)) return;
      stopped = true;
      QTest::mouseClick(w.form->StartLoadButton, Qt::LeftButton);
    });
    watch.start();
    QTest::mouseClick(w.form->StartLoadButton, Qt::LeftButton);
    watch.stop();

    QVERIFY(stopped);
    const auto ids = w.ShownIds();
    const auto sure = std::find(ids.begin(), ids.end(), text::kAreYouSure);
    QVERIFY(sure != ids.end());
    QCOMPARE(*(sure + 1), text::kStopWrittenUnchecked);
    QVERIFY(!w.Shown(text::kPartiallyLoaded));
    QCOMPARE(w.form->LoadStatusLine->text(), w.Text(text::kStoppedWrittenUnchecked));
    QVERIFY(!w.store->ValueExists(orv::kSettingNames.delegateSerial));
    const auto record = RecordLines(w.recordFile);
    QCOMPARE(record.size(), std::size_t{1});
    QCOMPARE(record.front().value("code", -1), 16);
    QCOMPARE(record.front().value("outcome", std::string()),
             w.Text(text::kStoppedWrittenUnchecked).toStdString());
    QCOMPARE(record.front().value("writtenNotChecked", false), true);
    ExpectIdleControls(w);
  }

  // A record that cannot be written is told, with where and why.
  void aRecordThatCannotBeWrittenIsTold() {
    RealWindow w;
    w.AttachUnit("sim:delegate,cpu=E1");
    // A file where the record's folder should be.
    const std::filesystem::path blocker = w.dir.filePath(QStringLiteral("blocker")).toStdString();
    std::ofstream(blocker) << "not a folder";
    w.recordFile = blocker / "loads.jsonl";
    WindowSetup setup;
    setup.firmware = w.WriteFirmware(orv::sim::UnitKind::kDelegate, 210, 0xE180);
    QVERIFY(w.Open(setup));
    w.form->FormShow();
    w.form->LaddaClick();
    w.form->SelectTargetItem(0);
    QTest::mouseClick(w.form->StartLoadButton, Qt::LeftButton);

    QCOMPARE(w.form->LoadStatusLine->text(), w.Text(text::kLoadingDone));
    const auto& last = w.Messages().History().back();
    const QString told = w.Text(text::kRecordNotWritten).section(QStringLiteral("%s"), 0, 0);
    QVERIFY2(last.text.startsWith(told), qPrintable(last.text));
    QVERIFY2(last.text.contains(QString::fromStdString(w.recordFile.string())),
             qPrintable(last.text));
    QCOMPARE(last.flags, 16u);
  }

  // Without a loader adapter the operator switches the unit by hand as the
  // prompts ask; the simulated unit's port does what each confirmed prompt
  // says, so the manual procedure runs to "Loading done!" in the window.
  void assistedLoadThroughTheMessageBoxes_data() {
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("adapterSetting");
    QTest::addColumn<bool>("serialTwoThousand");
    // A newcomer: the adapter's cable on the unit, the start-up question answered No.
    QTest::newRow("asked, No, adapter cable") << "sim:delegate,cpu=E1" << 2 << true;
    QTest::newRow("never, null-modem, SELECT key")
        << "sim:delegate,cpu=E1,cable=null-modem" << 0 << true;
    QTest::newRow("never, null-modem, cable button")
        << "sim:delegate,cpu=A1,cable=null-modem,write-cycle-ms=1" << 0 << false;
  }
  void assistedLoadThroughTheMessageBoxes() {
    QFETCH(QString, unit);
    QFETCH(int, adapterSetting);
    QFETCH(bool, serialTwoThousand);
    RealWindow w;
    w.AttachUnit(unit.toStdString());
    QVERIFY(w.unit);
    WindowSetup setup;
    setup.adapter = adapterSetting;
    setup.processor = unit.contains(QStringLiteral("A1")) ? 1 : 3;
    setup.firmware = w.WriteFirmware(orv::sim::UnitKind::kDelegate, 210, 0xE180);
    QVERIFY(w.Open(setup));
    w.answers[451] = Answer::No;  // "Is a loader adapter available?"
    w.answers[text::kSerialTwoThousandOrHigher] = serialTwoThousand ? Answer::Yes : Answer::No;
    w.form->FormShow();
    QVERIFY(!w.form->AdapterPresent);
    w.form->LaddaClick();
    w.form->SelectTargetItem(0);
    QTest::mouseClick(w.form->StartLoadButton, Qt::LeftButton);

    const auto ids = w.ShownIds();
    const int bootstrapPrompt =
        serialTwoThousand ? text::kStartWithSelectKey : text::kStartWithCableButton;
    std::vector<int> prompts;
    for (int id : ids)
      if (id == text::kPowerOffConnectCable || id == text::kSerialTwoThousandOrHigher ||
          id == bootstrapPrompt || id == text::kRestartByHand)
        prompts.push_back(id);
    QCOMPARE(prompts,
             (std::vector<int>{text::kPowerOffConnectCable, text::kSerialTwoThousandOrHigher,
                               bootstrapPrompt, text::kRestartByHand}));
    QVERIFY(!w.Shown(text::kLoadFailed));
    QCOMPARE(w.form->LoadStatusLine->text(), w.Text(text::kLoadingDone));
    const auto& image = *w.firmware->Selection().Image();
    QCOMPARE(UnitMemoryFrom(*w.unit, image.LoadAddress()),
             std::vector<std::uint8_t>(image.Content().begin(), image.Content().end()));
    QCOMPARE(*w.store->ReadInteger(orv::kSettingNames.delegateSerial), 1000);
    ExpectIdleControls(w);
  }

  // A unit that runs whatever it holds, with a worn cell mid-page: the
  // window's load reads back and names the cell, unless the setting says not
  // to, and then ends done on a unit that differs.
  void loadFollowsVerifyAfterLoad() {
    for (const bool verify : {true, false}) {
      RealWindow w;
      w.AttachUnit("sim:delegate,cpu=E1,self-check=off,firmware=none,weak-cell=0xE9A1");
      QVERIFY(w.unit);
      WindowSetup setup;
      setup.firmware = w.WriteFirmware(orv::sim::UnitKind::kDelegate, 210, 0xE180);
      QVERIFY(w.Open(setup));
      w.form->FormShow();
      QVERIFY(w.settings->VerifyAfterLoad());
      if (!verify) QVERIFY(w.settings->WriteVerifyAfterLoad(false).ok());
      w.form->LaddaClick();
      w.form->SelectTargetItem(0);
      QTest::mouseClick(w.form->StartLoadButton, Qt::LeftButton);
      QCOMPARE(w.form->LoadStatusLine->text(),
               verify ? QStringLiteral("Read-back failed at 0xE9A1: the unit holds 0x97, the file "
                                       "0x96. Load the unit again!")
                      : w.Text(text::kLoadingDone));
      QCOMPARE(w.store->ValueExists(orv::kSettingNames.delegateSerial), !verify);
      ExpectIdleControls(w);
    }
  }

  // With the backup setting on, the window reads the unit into the folder
  // beside the production record before it writes, names the file (the
  // unit's serial number and the time) in the status line, then loads.
  void loadBacksUpTheUnitFirst() {
    RealWindow w;
    const QByteArray config = w.dir.path().toUtf8();
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config);
    w.AttachUnit("sim:delegate,cpu=E1,serial=1234,version=2.00");
    QVERIFY(w.unit);
    const auto held = UnitMemoryFrom(*w.unit, 0xE180);
    WindowSetup setup;
    setup.firmware = w.WriteFirmware(orv::sim::UnitKind::kDelegate, 210, 0xE180);
    QVERIFY(w.Open(setup));
    QVERIFY(!w.settings->BackupBeforeLoad());
    QVERIFY(w.settings->WriteBackupBeforeLoad(true).ok());
    w.form->FormShow();
    w.form->LaddaClick();
    w.form->SelectTargetItem(0);
    QTest::mouseClick(w.form->StartLoadButton, Qt::LeftButton);
    qputenv("XDG_CONFIG_HOME", before);

    const QDir backups(w.dir.filePath(QStringLiteral("Orvena/backups")));
    const QStringList made = backups.entryList(QDir::Files);
    QCOMPARE(made.size(), 1);
    QVERIFY(made[0].startsWith(QStringLiteral("00001234_")));
    QCOMPARE(w.form->LoadStatusLine->text(),
             w.Text(text::kLoadingDone) + QLatin1Char(' ') +
                 w.Text(text::kBackupSaved).replace(QStringLiteral("%s"), made[0]));
    const auto backup = orv::ReadFirmwareFile(backups.filePath(made[0]).toStdString());
    QVERIFY(backup.ok());
    QVERIFY(std::ranges::equal(backup.image().Content(), held));
    const auto& image = *w.firmware->Selection().Image();
    QVERIFY(std::ranges::equal(UnitMemoryFrom(*w.unit, 0xE180), image.Content()));
    ExpectIdleControls(w);
  }

  // Stop confirmed while blocks are being written: the warning that the
  // unit is partly loaded, then the interrupted status line.
  void stopDuringProgramming() {
    RealWindow w;
    w.AttachUnit("sim:delegate,cpu=E1");
    WindowSetup setup;
    setup.firmware = w.WriteFirmware(orv::sim::UnitKind::kDelegate, 210, 0xE180);
    QVERIFY(w.Open(setup));
    w.form->FormShow();
    w.form->LaddaClick();
    w.form->SelectTargetItem(0);

    // "12% done": what follows the number's placeholder.
    const QString percentTail = w.Text(text::kPercentDone).section(QLatin1Char('%'), -1);
    bool stopped = false;
    QTimer watch;
    watch.setInterval(0);  // at every pass of the window's pumped waits
    QObject::connect(&watch, &QTimer::timeout, [&] {
      const QString line = w.form->LoadStatusLine->text();
      if (stopped || percentTail.isEmpty() || !line.endsWith(percentTail)) return;
      stopped = true;
      QTest::mouseClick(w.form->StartLoadButton, Qt::LeftButton);
    });
    watch.start();
    QTest::mouseClick(w.form->StartLoadButton, Qt::LeftButton);
    watch.stop();

    QVERIFY(stopped);
    const auto ids = w.ShownIds();
    const auto sure = std::find(ids.begin(), ids.end(), text::kAreYouSure);
    QVERIFY(sure != ids.end());
    QVERIFY(std::find(sure, ids.end(), text::kPartiallyLoaded) != ids.end());
    QCOMPARE(w.form->LoadStatusLine->text(), w.Text(text::kInterrupted));
    QCOMPARE(w.sequences->Run().loadState, orv::LoadState::StoppedByUser);
    ExpectIdleControls(w);
    QVERIFY(!w.store->ValueExists(orv::kSettingNames.delegateSerial));
  }

  // Configure finds the unit behind the configured port and opens its page.
  void configureFindsTheUnit_data() {
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("central");
    QTest::addColumn<QString>("serialText");
    QTest::newRow("delegate") << "sim:delegate,serial=123" << false << "00000123";
    QTest::newRow("central") << "sim:central" << true << "00000000";
  }
  void configureFindsTheUnit() {
    QFETCH(QString, unit);
    QFETCH(bool, central);
    QFETCH(QString, serialText);
    RealWindow w;
    w.ports["COM9"] = unit.toStdString();
    QVERIFY(w.Open({}));
    w.form->Konfigurera->trigger();

    QVERIFY2(w.Messages().History().empty(),
             qPrintable(w.Messages().History().empty() ? QString()
                                                       : w.Messages().History().front().text));
    auto& f = *w.form;
    QCOMPARE(f.MainRzPageControl->currentWidget(),
             central ? f.ConfigureCentralTabSheet : f.ConfigureDelegateTabSheet);
    QCOMPARE((central ? f.ConfigSerNumInfo : f.DelConfigSerNumInfo)->text(), serialText);
    // The switch itself did not reset the line.
    QCOMPARE(f.PageChangeSkipCount, 0);
    QVERIFY(!w.status->isVisible());
    // Restricted mode keeps the serial-number controls off the page.
    QVERIFY((central ? f.GetNextFreeCentSerButton : f.GetNextFreeDelSerButton)->isHidden());
    if (central) QVERIFY(f.DataChannelRadioGroup->isHidden());
  }

  // A number the unit refuses that cannot go back to the counter, because
  // another copy of the program took the next one meanwhile, is neither
  // lost nor given twice: the record names it as not given.
  void aRefusedNumberThatCannotGoBackIsRecorded() {
    RealWindow w;
    w.AttachUnit("sim:delegate,serial=123,refuse-serial");
    const std::string settingsFile = w.dir.filePath(QStringLiteral("OrvLoader.reg")).toStdString();
    std::atomic<std::int64_t> takenByOther{0};
    w.onUnitWrite = [&](std::span<const std::uint8_t>) {
      const std::int64_t number = takenByOther.exchange(0);
      if (number == 0) return;
      auto other = orv::OpenSettingsFile(settingsFile);
      if (other.ok()) (void)other.value()->WriteInteger("DelegateSerial", std::int32_t(number));
    };
    QVERIFY(w.Open({}));
    auto& f = *w.form;
    f.RestrictedMode = false;
    f.Konfigurera->trigger();
    QCOMPARE(f.MainRzPageControl->currentWidget(), f.ConfigureDelegateTabSheet);
    f.GetNextFreeDelSerButton->click();
    const auto proposed = static_cast<std::int64_t>(f.NewDelSerNumEdit->value());
    QVERIFY(proposed > 0);
    // The save's request is the first write after the click.
    takenByOther = proposed + 1;
    f.NewDelSerExec->click();

    QVERIFY(w.Shown(text::kSerialWriteRefused));
    QCOMPARE(w.store->ReadInteger("DelegateSerial").value(), std::int32_t(proposed + 1));
    const auto record = RecordLines(w.recordFile);
    QCOMPARE(record.size(), std::size_t{1});
    QCOMPARE(record[0].value("unusedSerial", std::int64_t{0}), proposed);
    QCOMPARE(record[0].value("port", std::string()), std::string("COM9"));
  }

  void configureWithAnUnusablePortShows540() {
    RealWindow w;
    WindowSetup setup;
    setup.port = 7;  // mapped to a device that is not there
    w.ports["COM7"] = "/nonexistent/ttyS99";
    QVERIFY(w.Open(setup));
    w.form->Konfigurera->trigger();
    // Text 540, then which port and the system's reason.
    QCOMPARE(w.Messages().History().size(), std::size_t{1});
    const auto& told = w.Messages().History().back();
    QVERIFY2(told.text.startsWith(w.Text(540) + QStringLiteral("\n\nCOM7: /nonexistent/ttyS99: ")),
             qPrintable(told.text));
    QVERIFY(
        told.text.endsWith(QString::fromStdString(w.serial->Worker()->LastOpenError().message)));
    QCOMPARE(told.flags, 16u);
    QCOMPARE(w.form->MainRzPageControl->currentWidget(), w.form->WelcomeTabSheet);
  }

  // With an open port the window drops DTR and RTS before the worker ends
  // and the port is closed: the unit sees both lines low.
  void shutdownDropsTheLinesBeforeTheClose() {
    RealWindow w;
    w.AttachUnit("sim:delegate,cpu=E1");
    QVERIFY(w.Open({}));
    w.form->LaddaClick();
    QVERIFY(w.serial->PortOpen());
    w.serial->SetDtr(true);
    w.serial->SetRts(true);
    UnitLines raised = LinesOf(*w.unit);
    QVERIFY(raised.dtr && raised.rts);

    w.form->FormDestroy();
    QVERIFY(w.linesAtClose->has_value());
    QVERIFY(!(*w.linesAtClose)->dtr);
    QVERIFY(!(*w.linesAtClose)->rts);
    QVERIFY(!w.serial->WorkerExists());
  }
};

QTEST_MAIN(WindowSequencesTest)
#include "window_sequences_test.moc"
