// The main window: start-up states, the first showing, page changes, the
// file choice, the settings dialog's writes and the shutdown order.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "tests/ui/text_table.h"
#include "tests/ui/window_fakes.h"
#include "ui/config.h"
#include "ui/file_dialog.h"
#include "ui/main.h"

using orv::Answer;
using orv::test::Log;

namespace {

orv::test::TextTable EnglishSubset() {
  return orv::test::TextTable({{10, "OK"},
                               {11, "Cancel"},
                               {12, "&Help"},
                               {280, "Select source file"},
                               {281, "Firmware code files|*.BIN"},
                               {282, "Selected file is not a valid firmware file!"},
                               {300, "Select source file"},
                               {311, "- Delegate unit"},
                               {312, "- Central unit"},
                               {320, "Firmware loader"},
                               {325, "&Reset parameters"},
                               {326, "Start"},
                               {328, "Delegate,Central"},
                               {347, "Waiting for start"},
                               {348, "&Reset parameters and\r\ndelete delegate firmware"},
                               {450, "info 450"},
                               {451, "question 451"},
                               {452, "info 452"},
                               {500, "Settings"},
                               {511, "Automatic"},
                               {513, "language next start"},
                               {540, "Cannot use selected serial port!"}});
}

struct Harness {
  explicit Harness(QString sourceFile = {}, std::int32_t adapter = 2) {
    settings.sourceFile = sourceFile;
    settings.adapter = adapter;
    messages.SetAnswerScript([this](const orv::ui::ShownMessage& m) {
      log.push_back("message " + m.text.toStdString());
      return answer;
    });
    form = std::make_unique<orv::ui::TMainForm>(
        context,
        orv::ui::MainFormResources{settings, serial, firmware,
                                   [this] { log.push_back("CloseSettingsStore"); },
                                   [this] { log.push_back("ReleaseLanguageLibrary"); }},
        [this](std::chrono::milliseconds wait) {
          log.push_back("block " + std::to_string(wait.count()));
        });
    configure = std::make_unique<orv::ui::TConfigure>(context, settings, serial, nullptr);
    form->SetDialogs({configure.get(), nullptr, nullptr});
  }

  int Count(const std::string& entry) const {
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
  }
  bool Shown(const std::string& text) const { return Count("message " + text) > 0; }

  Log log;
  orv::test::TextTable texts = EnglishSubset();
  orv::ui::MessageBoxService messages{QStringLiteral("Orvena Loader")};
  orv::ui::WindowContext context{texts, messages};
  orv::test::RecordingSettings settings{log};
  orv::test::RecordingSerial serial{log};
  orv::test::RecordingFirmware firmware{log};
  Answer answer = Answer::No;
  std::unique_ptr<orv::ui::TMainForm> form;
  std::unique_ptr<orv::ui::TConfigure> configure;
};

// Runs the file dialog: each step chooses a file (or cancels with an empty
// name) while the dialog is open.
void ChooseFiles(Harness& h, QStringList steps) {
  auto remaining = std::make_shared<QStringList>(std::move(steps));
  auto next = std::make_shared<std::function<void()>>();
  *next = [&h, remaining, weak = std::weak_ptr(next)] {
    if (remaining->isEmpty()) return;
    const QString file = remaining->takeFirst();
    if (file.isEmpty()) {
      h.form->FileDialog->reject();
      return;
    }
    h.form->FileDialog->selectFile(file);
    h.form->FileDialog->accept();
    if (h.form->FileDialog->isVisible()) {
      if (auto again = weak.lock()) QTimer::singleShot(0, *again);
    }
  };
  QTimer::singleShot(0, *next);
  h.form->FileMenuClick();
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

  QString dir_;

 private slots:
  void initTestCase() {
    dir_ = QDir::tempPath() +
           QStringLiteral("/orv_ui_test_%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(dir_);
    for (const char* name : {"delegate.bin", "central.bin", "broken.bin"}) {
      QFile file(dir_ + QLatin1Char('/') + QLatin1String(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
  }
  void cleanupTestCase() { QDir(dir_).removeRecursively(); }

  void startStateFollowsTheSavedFile_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("groupEnabled");
    QTest::addColumn<bool>("checkboxEnabled");
    QTest::addColumn<QString>("checkboxCaption");
    QTest::addColumn<QString>("targetType");
    QTest::addColumn<bool>("startEnabled");
    const QString resetAndDelete =
        QStringLiteral("&Reset parameters and\ndelete delegate firmware");
    QTest::newRow("delegate firmware")
        << "delegate.bin" << 1 << true << false << "&Reset parameters"
        << "- Delegate unit" << true;
    QTest::newRow("central firmware")
        << "central.bin" << 0 << false << true << resetAndDelete << "- Central unit" << true;
    QTest::newRow("no valid file") << "" << 0 << false << true << resetAndDelete << "" << false;
  }
  void startStateFollowsTheSavedFile() {
    QFETCH(QString, file);
    QFETCH(int, target);
    QFETCH(bool, groupEnabled);
    QFETCH(bool, checkboxEnabled);
    QFETCH(QString, checkboxCaption);
    QFETCH(QString, targetType);
    QFETCH(bool, startEnabled);
    Harness h(file.isEmpty() ? QString() : dir_ + QLatin1Char('/') + file);
    auto& f = *h.form;
    QCOMPARE(f.LoadTarget(), target);
    QCOMPARE(f.TargetRadioGroup->isEnabled(), groupEnabled);
    QCOMPARE(f.LoadDefaultCheckbox->isEnabled(), checkboxEnabled);
    QVERIFY(!f.LoadDefaultCheckbox->isChecked());
    QCOMPARE(f.LoadDefaultCheckbox->text(), checkboxCaption);
    QCOMPARE(f.TargetTypeLabel->text(), targetType);
    QCOMPARE(f.StartLoadButton->isEnabled(), startEnabled);
    QCOMPARE(f.SelectedFile->text(),
             file.isEmpty() ? QStringLiteral("Select source file") : dir_ + '/' + file);
    QCOMPARE(f.SourceVersionLabel->text(), file.isEmpty() ? QString() : QStringLiteral("2.10"));
    QCOMPARE(f.TargetTypeLabel->x(), f.LoadHeader->x() + f.LoadHeader->width() + 8);
    QCOMPARE(f.MainRzPageControl->currentWidget(), f.WelcomeTabSheet);
    QVERIFY(f.RestrictedMode);
    QVERIFY(f.ConstructionResult().ok());
  }

  void constructionOrderAndFrame() {
    Harness h;
    const Log expected{"LoadSettings", "CreateWorker", "LoadBootLoaders",
                       "ResumeWorker", "RTS off",      "block 1024"};
    QCOMPARE(h.log, expected);
    QCOMPARE(h.form->centralWidget()->size(), QSize(429, 234));
    QVERIFY(!(h.form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(h.form->minimumSize(), h.form->maximumSize());
    QCOMPARE(h.form->windowTitle(), QStringLiteral("Orvena Loader"));
    QCOMPARE(h.form->Arkiv->objectName(), QStringLiteral("Arkiv"));
  }

  // Text 450 at the first five starts with "Ask", never with the others;
  // question 451 with "Ask" at every start.
  void firstShowingDecidesTheAdapter_data() {
    QTest::addColumn<int>("selection");
    QTest::addColumn<int>("counter");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("info450");
    QTest::addColumn<int>("counterAfter");
    QTest::addColumn<bool>("adapterPresent");
    QTest::newRow("ask, first start, no") << 2 << 0 << int(Answer::No) << true << 1 << false;
    QTest::newRow("ask, fifth start, yes") << 2 << 4 << int(Answer::Yes) << true << 5 << true;
    QTest::newRow("ask, sixth start") << 2 << 5 << int(Answer::Yes) << false << 5 << true;
    QTest::newRow("ask, negative counter") << 2 << -3 << int(Answer::No) << true << -2 << false;
    QTest::newRow("never") << 0 << 0 << int(Answer::Yes) << false << 0 << false;
    QTest::newRow("always") << 1 << 0 << int(Answer::No) << false << 0 << true;
    QTest::newRow("out of range") << 7 << 0 << int(Answer::Yes) << false << 0 << false;
  }
  void firstShowingDecidesTheAdapter() {
    QFETCH(int, selection);
    QFETCH(int, counter);
    QFETCH(int, answer);
    QFETCH(bool, info450);
    QFETCH(int, counterAfter);
    QFETCH(bool, adapterPresent);
    Harness h({}, selection);
    h.settings.assistCount = counter;
    h.answer = static_cast<Answer>(answer);
    h.form->FormShow();
    QCOMPARE(h.Shown("info 450"), info450);
    QCOMPARE(h.settings.assistCount, counterAfter);
    QCOMPARE(h.form->AssistInfoCount, counterAfter);
    QCOMPARE(h.Shown("question 451"), selection == 2);
    QCOMPARE(h.Shown("info 452"), selection == 2 && !adapterPresent);
    QCOMPARE(h.form->AdapterPresent, adapterPresent);
    if (info450 && selection == 2) {
      QCOMPARE(h.messages.History().front().flags, 64u);
      QCOMPARE(h.messages.History()[1].flags, 292u);
    }
  }

  void showingRunsFormShowOnce() {
    Harness h({}, 1);
    h.form->show();
    QTRY_VERIFY(h.form->AdapterPresent);
    h.form->hide();
    h.form->show();
    QCoreApplication::processEvents();
    QCOMPARE(h.settings.writes.size(), std::size_t{0});
  }

  // Every page change costs the line reset, also to the page already shown;
  // the one change Configure asks to skip does not, and the next one does.
  void pageChangeResetsTheLineButOnceSkipped() {
    Harness h;
    auto& f = *h.form;
    h.log.clear();
    f.NewCentSerNumEdit->setValue(1234);
    QTimer::singleShot(0, h.configure.get(), &QDialog::reject);
    f.ConfigureMenuClick();
    QCOMPARE(f.MainRzPageControl->currentWidget(), f.WelcomeTabSheet);
    QCOMPARE(h.Count("block 1024"), 1);
    QCOMPARE(f.NewCentSerNumEdit->value(), 0.0);

    f.PageChangeSkipCount = 1;
    f.ActivatePage(f.ConfigureCentralTabSheet);
    QCOMPARE(h.Count("block 1024"), 1);
    QCOMPARE(h.Count("RTS off"), 1);
    QCOMPARE(f.PageChangeSkipCount, 0);

    f.LaddaClick();
    f.LaddaClick();
    QCOMPARE(f.MainRzPageControl->currentWidget(), f.LoadTabSheet);
    QCOMPARE(h.Count("block 1024"), 3);
    QCOMPARE(h.Count("ResumeWorker"), 3);
  }

  void configureMenuAlwaysShowsWelcomeBehindTheDialog() {
    Harness h;
    h.form->LaddaClick();
    QWidget* pageBehind = nullptr;
    QTimer::singleShot(0, [&] {
      pageBehind = h.form->MainRzPageControl->currentWidget();
      h.configure->reject();
    });
    h.form->ConfigureMenuClick();
    QCOMPARE(pageBehind, h.form->WelcomeTabSheet);
  }

  void loadWithAnUnusablePortKeepsThePage() {
    Harness h;
    h.serial.usable = false;
    h.settings.port = 9;
    h.log.clear();
    h.form->LaddaClick();
    QVERIFY(h.Shown("Cannot use selected serial port!"));
    QCOMPARE(h.messages.History().back().flags, 16u);
    QCOMPARE(h.form->MainRzPageControl->currentWidget(), h.form->WelcomeTabSheet);
    QCOMPARE(h.Count("block 1024"), 0);
    QCOMPARE(h.log.front(), std::string("EnsurePortOpen 9"));
  }

  void invalidFileAfterAValidOneKeepsTheValidOne() {
    Harness h;
    const QString central = dir_ + QStringLiteral("/central.bin");
    ChooseFiles(h, {central});
    QCOMPARE(h.settings.writes, std::vector<std::string>{"SourceFile=" + central.toStdString()});
    QCOMPARE(h.form->FileDialog->windowTitle(), QStringLiteral("Select source file"));
    QCOMPARE(h.form->FileDialog->nameFilters(),
             QStringList{QStringLiteral("Firmware code files (*.BIN *.bin)")});

    // A broken file keeps the dialog open with 282; cancelling then shows
    // the valid file again, startable, and writes nothing.
    ChooseFiles(h, {dir_ + QStringLiteral("/broken.bin"), QString()});
    QVERIFY(h.Shown("Selected file is not a valid firmware file!"));
    QCOMPARE(h.messages.History().back().flags, 16u);
    QCOMPARE(h.settings.writes.size(), std::size_t{1});
    QCOMPARE(h.form->SelectedFile->text(), central);
    QVERIFY(h.form->StartLoadButton->isEnabled());
    QCOMPARE(h.form->TargetTypeLabel->text(), QStringLiteral("- Central unit"));
    QCOMPARE(h.form->FileDialog->directory().absolutePath(), QDir(dir_).absolutePath());
  }

  void cancellingWithoutAValidFileLeavesStartDisabled() {
    Harness h;
    ChooseFiles(h, {QString()});
    QCOMPARE(h.form->SelectedFile->text(), QStringLiteral("Select source file"));
    QVERIFY(!h.form->StartLoadButton->isEnabled());
    QVERIFY(h.settings.writes.empty());
  }

  void delegateFileReenablesTheTargetChoiceWithoutChangingIt() {
    Harness h(dir_ + QStringLiteral("/central.bin"));
    QCOMPARE(h.form->LoadTarget(), 0);
    ChooseFiles(h, {dir_ + QStringLiteral("/delegate.bin")});
    QVERIFY(h.form->TargetRadioGroup->isEnabled());
    QCOMPARE(h.form->LoadTarget(), 0);
    QVERIFY(h.form->LoadDefaultCheckbox->isEnabled());
    QCOMPARE(h.form->LoadDefaultCheckbox->text(), QStringLiteral("&Reset parameters"));
    h.form->TargetRadioGroupItem1->click();
    QVERIFY(!h.form->LoadDefaultCheckbox->isEnabled());
  }

  void settingsDialogWritesOnlyWhatChanged() {
    Harness h;
    auto& c = *h.configure;
    h.form->LaddaClick();
    h.log.clear();

    // Nothing changed: nothing written, the port left open.
    c.show();
    c.OKClick();
    QVERIFY(h.settings.writes.empty());
    QVERIFY(h.serial.PortOpen());

    // A port change cancelled keeps its mark; the next OK closes the port
    // and writes the number the spin edit shows then.
    c.show();
    c.ComPortRzSpinEdit->setValue(3);
    c.reject();
    QVERIFY(h.settings.writes.empty());
    QVERIFY(h.serial.PortOpen());
    c.show();
    QCOMPARE(c.ComPortRzSpinEdit->value(), 1);
    c.OKClick();
    QCOMPARE(h.settings.writes, std::vector<std::string>{"ComPortUpd=1"});
    QCOMPARE(h.log, Log{"ClosePort"});
    QVERIFY(!c.PortChanged);

    // Processor, language and adapter, each written once; 513 for language.
    h.settings.writes.clear();
    c.show();
    c.TargetProcessorCombo->setCurrentIndex(0);
    c.LanguageComboBox->setCurrentIndex(2);
    c.LoaderAdapterItem1->click();
    c.OKClick();
    QCOMPARE(h.settings.writes,
             (std::vector<std::string>{"TargetProcessorType=0", "SoftwareLanguageSelection=2",
                                       "LoaderAdapterSelection=1"}));
    QCOMPARE(h.settings.LoaderSize(), 256);
    QVERIFY(h.Shown("language next start"));
    QCOMPARE(h.form->AdapterPresent, false);
  }

  void settingsDialogLimits() {
    Harness h;
    auto& c = *h.configure;
    QCOMPARE(c.ComPortRzSpinEdit->minimum(), 1);
    QCOMPARE(c.ComPortRzSpinEdit->maximum(), 32);
    QCOMPARE(c.LanguageComboBox->count(), 3);
    QVERIFY(!c.LanguageComboBox->isEditable());
    QCOMPARE(c.LanguageComboBox->itemText(1), QStringLiteral("English"));
    QCOMPARE(c.LanguageComboBox->itemText(2), QStringLiteral("Svenska"));
    QCOMPARE(c.size(), QSize(251, 175));

    h.serial.ports = {{1, QStringLiteral("/dev/ttyS0")}, {9, QStringLiteral("sim:delegate")}};
    h.settings.processor = 11;  // stored by hand out of range
    c.show();
    QCOMPARE(c.TargetProcessorCombo->currentIndex(), -1);
    QCOMPARE(c.SystemPortsList->count(), 2);
    QCOMPARE(c.SystemPortsList->itemText(1), QStringLiteral("COM9  sim:delegate"));
    c.OKClick();
    QVERIFY(h.settings.writes.empty());
  }

  void shutdownReleasesInOrder() {
    Harness h;
    h.form->LaddaClick();
    h.log.clear();
    h.form->FormDestroy();
    const Log expected{"DTR off",
                       "RTS off",
                       "ReleaseBootLoaders",
                       "StopWorker",
                       "CloseHandle",
                       "CloseSettingsStore",
                       "FreeImage",
                       "ReleaseLanguageLibrary"};
    QCOMPARE(h.log, expected);
    h.form.reset();  // the destructor does not release twice
    QCOMPARE(h.log.size(), expected.size());
  }

  void shutdownWithTheClosedPortLeavesTheLinesAlone() {
    Harness h;
    h.log.clear();
    h.form->FormDestroy();
    QCOMPARE(h.Count("DTR off"), 0);
    QCOMPARE(h.Count("CloseHandle"), 1);
  }

  // Closing during a run asks Stop's question; the window closes once the
  // run has ended, and not at all when Stop is declined.
  void closingDuringARunWaitsForItsEnd() {
    Harness h;
    bool running = true;
    bool abort = false;
    int stopAsked = 0;
    h.form->SetSequenceHooks(
        {[&](orv::ui::TMainForm&) { ++stopAsked, abort = h.answer == Answer::Yes; },
         {},
         [&] { return running; },
         [&] { return abort; }});
    h.form->show();
    h.answer = Answer::No;
    QVERIFY(!h.form->close());
    QCOMPARE(stopAsked, 1);
    h.answer = Answer::Yes;
    QVERIFY(!h.form->close());
    QVERIFY(h.form->isVisible());
    running = false;
    h.form->RunEnded();
    QTRY_VERIFY(!h.form->isVisible());
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
