// The main window over the real settings file, firmware files and serial
// worker: start-up states, the first showing, page changes, the file
// choice, the settings dialog's writes and the shutdown order.
#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <memory>

#include "core/firmware_builder.h"
#include "sequences/text_ids.h"
#include "tests/support/comma_locale.h"
#include "tests/ui/real_window.h"
#include "ui/config.h"
#include "ui/file_dialog.h"
#include "ui/main.h"

using orv::Answer;
using orv::kSettingNames;
using orv::test::LinesOf;
using orv::test::RealWindow;
using orv::test::WindowSetup;

namespace {

// A window on a delegate unit reached as COM1; its waits are recorded.
struct Harness {
  explicit Harness(QString sourceFile = {}, int adapter = 2, int assistCount = 0) {
    w.AttachUnit("sim:delegate", 1);
    w.ports["COM9"] = "/nonexistent/ttyS99";
    w.blockingWait = [this](std::chrono::milliseconds wait) {
      w.log.push_back("block " + std::to_string(wait.count()));
    };
    WindowSetup setup;
    setup.port = 1;
    setup.adapter = adapter;
    setup.assistCount = assistCount;
    setup.firmware = sourceFile.toStdString();
    opened = w.Open(setup);
    w.fixedAnswer = Answer::No;
  }

  int Count(const std::string& entry) const {
    return static_cast<int>(std::count(w.log.begin(), w.log.end(), entry));
  }
  std::int32_t Integer(std::string_view name) const {
    auto value = w.store->ReadInteger(name);
    return value.ok() ? *value : -999;
  }
  std::string SourceFile() const {
    auto value = w.store->ReadString(kSettingNames.sourceFile);
    return value.ok() ? *value : "?";
  }
  QByteArray SettingsFile() const {
    QFile file(w.dir.filePath(QStringLiteral("OrvLoader.reg")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  bool Rts() const { return LinesOf(*w.unit).rts; }

  RealWindow w;
  bool opened = false;
};

// Runs the file dialog: each step chooses a file (or cancels with an empty
// name) while the dialog is open.
void ChooseFiles(orv::ui::TMainForm& form, QStringList steps) {
  auto remaining = std::make_shared<QStringList>(std::move(steps));
  auto next = std::make_shared<std::function<void()>>();
  *next = [&form, remaining, weak = std::weak_ptr(next)] {
    if (remaining->isEmpty()) return;
    const QString file = remaining->takeFirst();
    if (file.isEmpty()) {
      form.FileDialog->reject();
      return;
    }
    form.FileDialog->selectFile(file);
    form.FileDialog->accept();
    if (form.FileDialog->isVisible()) {
      if (auto again = weak.lock()) QTimer::singleShot(0, *again);
    }
  };
  QTimer::singleShot(0, *next);
  form.FileMenuClick();
}

// The worker's waits pump events, so a zero timer can fire before a dialog
// is on the screen; act once it is.
void WhenShown(QDialog& dialog, std::function<void()> act) {
  auto* timer = new QTimer(&dialog);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, &dialog, [timer, &dialog, act = std::move(act)] {
    if (!dialog.isVisible()) return;
    timer->deleteLater();
    timer->stop();
    act();
  });
  timer->start();
}

// Where a control stands for Tab: a radio button where its group box stands.
QRect Place(const QWidget& control, const QWidget& area) {
  const QWidget* shown = &control;
  if (qobject_cast<const QRadioButton*>(&control)) {
    if (auto* group = qobject_cast<const QGroupBox*>(control.parentWidget())) shown = group;
  }
  return QRect(shown->mapTo(&area, QPoint(0, 0)), shown->size());
}

// Before in reading order: the upper row first, then the left one. Two
// controls stand in one row when the middle of one lies within the height
// of the other (a check box beside a radio group's frame).
bool Before(const QRect& a, const QRect& b) {
  const auto within = [](const QRect& r, int y) { return y >= r.top() && y <= r.bottom(); };
  if (within(a, b.center().y()) || within(b, a.center().y())) return a.left() < b.left();
  return a.center().y() < b.center().y();
}

// Tab from first round the area and back: each control it reaches stands
// after the one before, and every control Tab can reach is reached.
void ExpectTabInVisualOrder(QWidget& area, QWidget* first) {
  QWidget* window = area.window();
  window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window));
  first->setFocus(Qt::TabFocusReason);
  QCOMPARE(QApplication::focusWidget(), first);
  std::vector<QWidget*> walk{first};
  for (int step = 0; step < 40; ++step) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    if (now == first) break;
    QVERIFY(now);
    QVERIFY2(area.isAncestorOf(now), qPrintable(now->objectName() + " is outside the area"));
    walk.push_back(now);
  }
  QVERIFY2(QApplication::focusWidget() == first, "Tab never came back to the first control");
  for (std::size_t i = 1; i < walk.size(); ++i) {
    QVERIFY2(Before(Place(*walk[i - 1], area), Place(*walk[i], area)),
             qPrintable(walk[i - 1]->objectName() + " before " + walk[i]->objectName()));
  }
  for (QWidget* control : area.findChildren<QWidget*>()) {
    if (!control->isVisibleTo(&area) || !control->isEnabled() ||
        !(control->focusPolicy() & Qt::TabFocus) || control->focusProxy())
      continue;
    // A radio group is reached through its checked button.
    const auto* radio = qobject_cast<QRadioButton*>(control);
    if (radio && !radio->isChecked()) continue;
    // The parts of a combined control (a spin box's edit) are reached through it.
    if (qobject_cast<QAbstractSpinBox*>(control->parentWidget()) ||
        qobject_cast<QComboBox*>(control->parentWidget()))
      continue;
    QVERIFY2(std::find(walk.begin(), walk.end(), control) != walk.end(),
             qPrintable(control->objectName() + " is never reached by Tab"));
  }
}

bool WriteFile(const QString& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path.toStdString(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

  QTemporaryDir files_;
  QString File(const char* name) const { return files_.filePath(QLatin1String(name)); }

 private slots:
  void initTestCase() {
    QVERIFY(files_.isValid());
    auto delegate = orv::MakeFirmwareFile({orv::FirmwareKind::Delegate, 210, 0xE180, {}, {}});
    auto central = orv::MakeFirmwareFile({orv::FirmwareKind::Central, 210, 0x8000, {}, {}});
    QVERIFY(delegate.ok() && central.ok());
    QVERIFY(WriteFile(File("delegate.bin"), *delegate));
    QVERIFY(WriteFile(File("central.bin"), *central));
    QVERIFY(WriteFile(File("broken.bin"), {0x00, 0x01, 0x02}));
  }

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
    QTest::newRow("broken file") << "broken.bin" << 0 << false << true << resetAndDelete << ""
                                 << false;
    QTest::newRow("no file") << "" << 0 << false << true << resetAndDelete << "" << false;
  }
  void startStateFollowsTheSavedFile() {
    QFETCH(QString, file);
    QFETCH(int, target);
    QFETCH(bool, groupEnabled);
    QFETCH(bool, checkboxEnabled);
    QFETCH(QString, checkboxCaption);
    QFETCH(QString, targetType);
    QFETCH(bool, startEnabled);
    Harness h(file.isEmpty() ? QString() : File(file.toLatin1().constData()));
    QVERIFY(h.opened);
    auto& f = *h.w.form;
    QCOMPARE(f.LoadTarget(), target);
    QCOMPARE(f.TargetRadioGroup->isEnabled(), groupEnabled);
    QCOMPARE(f.LoadDefaultCheckbox->isEnabled(), checkboxEnabled);
    QVERIFY(!f.LoadDefaultCheckbox->isChecked());
    QCOMPARE(f.LoadDefaultCheckbox->text(), checkboxCaption);
    QCOMPARE(f.TargetTypeLabel->text(), targetType);
    QCOMPARE(f.StartLoadButton->isEnabled(), startEnabled);
    QCOMPARE(f.SelectedFile->toolTip(), startEnabled ? File(file.toLatin1().constData())
                                                     : QStringLiteral("Select source file"));
    QCOMPARE(f.SourceVersionLabel->text(), startEnabled ? QStringLiteral("2.10") : QString());
    QCOMPARE(f.TargetTypeLabel->x(), f.LoadHeader->x() + f.LoadHeader->width() + 8);
    QCOMPARE(f.MainRzPageControl->currentWidget(), f.WelcomeTabSheet);
    QVERIFY(f.RestrictedMode);
  }

  // Construction takes over the settings, creates the worker, loads both
  // boot-loaders and shows the welcome page with its one line reset.
  void constructionAndFrame() {
    Harness h;
    QVERIFY(h.opened);
    auto& f = *h.w.form;
    QCOMPARE(h.w.settings->PortNumber(), 1);
    QVERIFY(h.w.serial->WorkerExists());
    QVERIFY(!h.w.serial->PortOpen());
    QVERIFY(!h.w.firmware->BootLoaderImage(256).empty());
    QVERIFY(!h.w.firmware->BootLoaderImage(512).empty());
    QCOMPARE(h.w.log, std::vector<std::string>{"block 1024"});
    QCOMPARE(f.centralWidget()->size(), QSize(429, 234));
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QCOMPARE(f.windowTitle(), QStringLiteral("Orvena Loader"));
    QCOMPARE(f.Arkiv->objectName(), QStringLiteral("Arkiv"));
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
    Harness h({}, selection, counter);
    QVERIFY(h.opened);
    h.w.fixedAnswer = static_cast<Answer>(answer);
    h.w.form->FormShow();
    QCOMPARE(h.w.Shown(450), info450);
    QCOMPARE(h.Integer(kSettingNames.assistModeInformationCounter), counterAfter);
    QCOMPARE(h.w.form->AssistInfoCount, counterAfter);
    QCOMPARE(h.w.Shown(451), selection == 2);
    QCOMPARE(h.w.Shown(452), selection == 2 && !adapterPresent);
    QCOMPARE(h.w.form->AdapterPresent, adapterPresent);
    if (info450 && selection == 2) {
      QCOMPARE(h.w.Messages().History().front().flags, 64u);
      QCOMPARE(h.w.Messages().History()[1].flags, 292u);
    }
  }

  void showingRunsFormShowOnce() {
    Harness h({}, 2);
    h.w.form->show();
    QTRY_VERIFY(h.w.Shown(451));
    h.w.form->hide();
    h.w.form->show();
    QCoreApplication::processEvents();
    QCOMPARE(h.Integer(kSettingNames.assistModeInformationCounter), 1);
  }

  // Every page change costs the line reset, also to the page already shown;
  // the one change Configure asks to skip does not, and the next one does.
  void pageChangeResetsTheLineButOnceSkipped() {
    Harness h;
    auto& f = *h.w.form;
    f.LaddaClick();
    QVERIFY(h.w.serial->PortOpen());
    h.w.log.clear();
    f.NewCentSerNumEdit->setValue(1234);
    WhenShown(*h.w.configure, [&] { h.w.configure->reject(); });
    f.ConfigureMenuClick();
    QCOMPARE(f.MainRzPageControl->currentWidget(), f.WelcomeTabSheet);
    QCOMPARE(h.Count("block 1024"), 1);
    QCOMPARE(f.NewCentSerNumEdit->value(), 0.0);

    h.w.serial->SetRts(true);
    f.PageChangeSkipCount = 1;
    f.ActivatePage(f.ConfigureCentralTabSheet);
    QCOMPARE(h.Count("block 1024"), 1);
    QVERIFY(h.Rts());
    QCOMPARE(f.PageChangeSkipCount, 0);

    f.LaddaClick();
    QVERIFY(!h.Rts());
    h.w.serial->SetRts(true);
    f.LaddaClick();
    QVERIFY(!h.Rts());
    QCOMPARE(f.MainRzPageControl->currentWidget(), f.LoadTabSheet);
    QCOMPARE(h.Count("block 1024"), 3);
  }

  void configureMenuAlwaysShowsWelcomeBehindTheDialog() {
    Harness h;
    h.w.form->LaddaClick();
    QWidget* pageBehind = nullptr;
    WhenShown(*h.w.configure, [&] {
      pageBehind = h.w.form->MainRzPageControl->currentWidget();
      h.w.configure->reject();
    });
    h.w.form->ConfigureMenuClick();
    QCOMPARE(pageBehind, h.w.form->WelcomeTabSheet);
  }

  void loadWithAnUnusablePortKeepsThePage() {
    Harness h;
    QVERIFY(h.w.settings->WritePortNumber(9).ok());  // mapped to a device that is not there
    h.w.log.clear();
    h.w.form->LaddaClick();
    // Text 540, then which port and the system's reason.
    QCOMPARE(h.w.Messages().History().size(), std::size_t{1});
    const auto& told = h.w.Messages().History().back();
    QCOMPARE(told.text, h.w.Text(540) + QStringLiteral("\n\nCOM9: ") +
                            QString::fromStdString(h.w.serial->Worker()->LastOpenError().message));
    QVERIFY(told.text.contains(QStringLiteral("/nonexistent/ttyS99")));
    QCOMPARE(told.flags, 16u);
    QCOMPARE(h.w.form->MainRzPageControl->currentWidget(), h.w.form->WelcomeTabSheet);
    QCOMPARE(h.Count("block 1024"), 0);
    QVERIFY(!h.w.serial->PortOpen());
  }

  void invalidFileAfterAValidOneKeepsTheValidOne() {
    Harness h;
    const QString central = File("central.bin");
    ChooseFiles(*h.w.form, {central});
    QCOMPARE(h.SourceFile(), central.toStdString());
    QCOMPARE(h.w.form->FileDialog->windowTitle(), QStringLiteral("Select source file"));
    QCOMPARE(h.w.form->FileDialog->nameFilters(),
             QStringList{QStringLiteral("Firmware code files (*.BIN *.bin)")});
    QCOMPARE(h.w.firmware->Kind(), orv::FirmwareKind::Central);

    // A broken file keeps the dialog open with 282; cancelling then shows
    // the valid file again, startable, and writes nothing.
    const QByteArray before = h.SettingsFile();
    ChooseFiles(*h.w.form, {File("broken.bin"), QString()});
    QVERIFY(h.w.Shown(282));
    QCOMPARE(h.w.Messages().History().back().flags, 16u);
    QCOMPARE(h.SettingsFile(), before);
    QCOMPARE(h.w.form->SelectedFile->toolTip(), central);
    QVERIFY(h.w.form->StartLoadButton->isEnabled());
    QCOMPARE(h.w.form->TargetTypeLabel->text(), QStringLiteral("- Central unit"));
    QCOMPARE(h.w.firmware->Kind(), orv::FirmwareKind::Central);
    QCOMPARE(h.w.form->FileDialog->directory().absolutePath(), QDir(files_.path()).absolutePath());
  }

  // A Swedish desktop's decimal comma does not reach the version, and a long
  // path is shortened in its column, whole in the tooltip.
  void loadPageValuesUnderASwedishDesktop() {
    orv::testing::CommaLocale swedish;
    QVERIFY2(orv::testing::CommaLocale::Active(), "no locale with a decimal comma");
    const QString folder = files_.filePath(
        QStringLiteral("Dokument/Orvena Loader/Firmware/Delegatenheter/Version 2.10"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/delegate-2.10.BIN");
    QVERIFY(QFile::copy(File("delegate.bin"), path));
    Harness h(path);
    QVERIFY(h.opened);
    auto& f = *h.w.form;
    QCOMPARE(f.SourceVersionLabel->text(), QStringLiteral("2.10"));
    QCOMPARE(f.SelectedFile->toolTip(), path);
    QVERIFY(f.SelectedFile->text() != path);
    QVERIFY(f.SelectedFile->text().endsWith(QStringLiteral("delegate-2.10.BIN")));
    QVERIFY(f.SelectedFile->sizeHint().width() <= f.SelectedFile->width());
    // The captions end before their values begin.
    for (const QLabel* header :
         {f.LoadStatusLineHeader, f.SourceFileLineHeader, f.SourceVersionHeader})
      QVERIFY(header->geometry().right() < f.SelectedFile->x());
  }

  void cancellingWithoutAValidFileLeavesStartDisabled() {
    Harness h;
    const QByteArray before = h.SettingsFile();
    ChooseFiles(*h.w.form, {QString()});
    QCOMPARE(h.w.form->SelectedFile->toolTip(), QStringLiteral("Select source file"));
    QVERIFY(!h.w.form->StartLoadButton->isEnabled());
    QCOMPARE(h.SettingsFile(), before);
  }

  void delegateFileReenablesTheTargetChoiceWithoutChangingIt() {
    Harness h(File("central.bin"));
    auto& f = *h.w.form;
    QCOMPARE(f.LoadTarget(), 0);
    ChooseFiles(f, {File("delegate.bin")});
    QVERIFY(f.TargetRadioGroup->isEnabled());
    QCOMPARE(f.LoadTarget(), 0);
    QVERIFY(f.LoadDefaultCheckbox->isEnabled());
    QCOMPARE(f.LoadDefaultCheckbox->text(), QStringLiteral("&Reset parameters"));
    f.TargetRadioGroupItem1->click();
    QVERIFY(!f.LoadDefaultCheckbox->isEnabled());
  }

  void settingsDialogWritesOnlyWhatChanged() {
    Harness h;
    auto& c = *h.w.configure;
    h.w.form->LaddaClick();
    QVERIFY(h.w.serial->PortOpen());

    // Nothing changed: nothing written, the port left open.
    QByteArray before = h.SettingsFile();
    c.show();
    c.OKClick();
    QCOMPARE(h.SettingsFile(), before);
    QVERIFY(h.w.serial->PortOpen());

    // A port change cancelled keeps its mark; the next OK closes the port
    // and writes the number the spin edit shows then.
    c.show();
    c.ComPortRzSpinEdit->setValue(3);
    c.reject();
    QCOMPARE(h.SettingsFile(), before);
    QVERIFY(h.w.serial->PortOpen());
    QVERIFY(h.w.store->WriteInteger(kSettingNames.comPortUpd, 5).ok());
    c.show();
    QCOMPARE(c.ComPortRzSpinEdit->value(), 1);
    c.OKClick();
    QCOMPARE(h.Integer(kSettingNames.comPortUpd), 1);
    QVERIFY(!h.w.serial->PortOpen());
    QVERIFY(!c.PortChanged);

    // Processor, language and adapter; 513 for the language.
    c.show();
    c.TargetProcessorCombo->setCurrentIndex(0);
    c.LanguageComboBox->setCurrentIndex(2);
    c.LoaderAdapterItem1->click();
    c.OKClick();
    QCOMPARE(h.Integer(kSettingNames.targetProcessorType), 0);
    QCOMPARE(h.Integer(orv::kSoftwareLanguageSelection), 2);
    QCOMPARE(h.Integer(kSettingNames.loaderAdapterSelection), 1);
    QCOMPARE(h.w.settings->LoaderSize(), 256);
    QVERIFY(h.w.Shown(513));
    QCOMPARE(h.w.form->AdapterPresent, false);

    // The read-back: checked as the setting stands, written only at OK.
    c.show();
    QVERIFY(c.VerifyCheckBox->isChecked());
    QVERIFY(!c.VerifyChanged);
    c.VerifyCheckBox->click();
    c.reject();
    QCOMPARE(h.Integer(kSettingNames.verifyAfterLoad), 1);
    c.show();
    QVERIFY(c.VerifyCheckBox->isChecked());
    c.VerifyCheckBox->click();
    c.OKClick();
    QCOMPARE(h.Integer(kSettingNames.verifyAfterLoad), 0);
    QVERIFY(!h.w.settings->VerifyAfterLoad());
    c.show();
    QVERIFY(!c.VerifyCheckBox->isChecked());

    // The backup before a load: off until the operator checks it.
    QVERIFY(!c.BackupCheckBox->isChecked());
    QCOMPARE(h.Integer(kSettingNames.backupBeforeLoad), 0);
    c.BackupCheckBox->click();
    c.OKClick();
    QCOMPARE(h.Integer(kSettingNames.backupBeforeLoad), 1);
    QVERIFY(h.w.settings->BackupBeforeLoad());
    c.show();
    QVERIFY(c.BackupCheckBox->isChecked());
  }

  void settingsDialogLimits() {
    Harness h;
    auto& c = *h.w.configure;
    QCOMPARE(c.ComPortRzSpinEdit->minimum(), 1);
    QCOMPARE(c.ComPortRzSpinEdit->maximum(), 32);
    QCOMPARE(c.LanguageComboBox->count(), 3);
    QVERIFY(!c.LanguageComboBox->isEditable());
    QCOMPARE(c.LanguageComboBox->itemText(1), QStringLiteral("English"));
    QCOMPARE(c.LanguageComboBox->itemText(2), QStringLiteral("Svenska"));
    QCOMPARE(c.size(), QSize(251, 218));

    // The port map comes first in the list. A processor stored by hand out
    // of range is taken as the default one, and not written back.
    QVERIFY(h.w.store->WriteInteger(kSettingNames.targetProcessorType, 11).ok());
    QVERIFY(h.w.settings->LoadSettings().ok());
    QCOMPARE(h.w.settings->ProcessorType(), orv::kDefaultProcessorType);
    QCOMPARE(h.w.settings->LoaderSize(), 512);
    const QByteArray before = h.SettingsFile();
    c.show();
    QCOMPARE(c.TargetProcessorCombo->currentIndex(), orv::kDefaultProcessorType);
    QVERIFY(c.SystemPortsList->count() >= 1);
    QVERIFY(c.SystemPortsList->itemText(0).startsWith(QStringLiteral("COM1  unit-of-this-test")));
    c.OKClick();
    QCOMPARE(h.SettingsFile(), before);
  }

  // Restoring the minimised dialog shows it again; the edits stay, marked.
  void settingsDialogKeepsEditsOverMinimiseAndRestore() {
    Harness h;
    auto& c = *h.w.configure;
    c.show();
    c.ComPortRzSpinEdit->setValue(7);
    c.TargetProcessorCombo->setCurrentIndex(1);
    c.setWindowState(Qt::WindowMinimized);
    c.setWindowState(Qt::WindowNoState);
    QVERIFY(c.isVisible());
    QCOMPARE(c.ComPortRzSpinEdit->value(), 7);
    QCOMPARE(c.TargetProcessorCombo->currentIndex(), 1);
    c.OKClick();
    QCOMPARE(h.Integer(kSettingNames.comPortUpd), 7);
    QCOMPARE(h.Integer(kSettingNames.targetProcessorType), 1);

    // Shown anew from the menu, the dialog shows the settings again.
    QVERIFY(h.w.store->WriteInteger(kSettingNames.comPortUpd, 5).ok());
    QVERIFY(h.w.settings->LoadSettings().ok());
    c.show();
    QCOMPARE(c.ComPortRzSpinEdit->value(), 5);
  }

  // The list beside the number shows which entry the number reaches, and
  // picking an entry sets the number as typing it would.
  void portListPicksTheComNumber() {
    Harness h;  // COM1 and COM9 mapped
    auto& c = *h.w.configure;
    c.show();
    QCOMPARE(c.SystemPortsList->currentIndex(), c.SystemPortsList->findData(1));
    QVERIFY(!c.PortChanged);

    // The entry after COM1 (COM9, or a port of this machine's before it).
    const int next = c.SystemPortsList->currentIndex() + 1;
    const int nextNumber = c.SystemPortsList->itemData(next).toInt();
    QVERIFY(nextNumber > 1);
    c.SystemPortsList->setFocus();
    QTest::keyClick(c.SystemPortsList, Qt::Key_Down);
    QCOMPARE(c.SystemPortsList->currentIndex(), next);
    QCOMPARE(c.ComPortRzSpinEdit->value(), nextNumber);
    QVERIFY(c.PortChanged);
    c.OKClick();
    QCOMPARE(h.Integer(kSettingNames.comPortUpd), nextNumber);

    // A number no entry reaches shows no entry rather than a wrong one.
    c.show();
    QCOMPARE(c.SystemPortsList->currentIndex(), next);
    c.ComPortRzSpinEdit->setValue(31);
    QCOMPARE(c.SystemPortsList->currentIndex(), -1);
    c.ComPortRzSpinEdit->setValue(1);
    QCOMPARE(c.SystemPortsList->currentIndex(), c.SystemPortsList->findData(1));
    // Entries of devices that no COM number reaches cannot be picked.
    for (int i = 0; i < c.SystemPortsList->count(); ++i) {
      const bool reached = c.SystemPortsList->itemData(i).toInt() > 0;
      const auto* model = c.SystemPortsList->model();
      QCOMPARE(bool(model->flags(model->index(i, 0)) & Qt::ItemIsEnabled), reached);
    }
  }

  // The list runs in COM number order, the devices no number reaches last;
  // a mapping whose device this system lacks says so, one it cannot look
  // for (a simulated unit) does not; every entry can be read whole.
  void portListInComOrderWithMissingDevicesMarked() {
    RealWindow w;
    w.ports["COM12"] = "/nonexistent/ttyUSB7";
    w.ports["COM3"] = "sim:delegate";
    w.ports["COM2"] = "sim:central,version=2.10,held=1.10,identify=16,channel=1,serial=4242";
    QVERIFY(w.Open({}));
    auto& c = *w.configure;
    c.show();
    auto& list = *c.SystemPortsList;
    const QString missing = w.Text(orv::text::kPortDeviceMissing);
    int last = 0;
    bool unnumbered = false;
    int widest = 0;
    for (int i = 0; i < list.count(); ++i) {
      const int number = list.itemData(i).toInt();
      const QString line = list.itemText(i);
      if (number == 0) unnumbered = true;
      QVERIFY2(number == 0 || (!unnumbered && number > last), qPrintable(line));
      if (number) last = number;
      QCOMPARE(list.itemData(i, Qt::ToolTipRole).toString(), line);
      widest = std::max(widest, list.fontMetrics().horizontalAdvance(line));
    }
    const QString com12 = list.itemText(list.findData(12));
    QCOMPARE(com12, QStringLiteral("COM12  /nonexistent/ttyUSB7  ") + missing);
    QCOMPARE(list.itemText(list.findData(3)), QStringLiteral("COM3  sim:delegate"));
    QVERIFY(!list.itemText(list.findData(2)).endsWith(missing));
    // The opened list is as wide as its longest entry; the closed box has
    // its entry in the tooltip.
    QVERIFY(list.view()->minimumWidth() >= widest);
    c.ComPortRzSpinEdit->setValue(2);
    QCOMPARE(list.toolTip(), list.itemText(list.findData(2)));
    c.reject();
  }

  // Tab goes through the controls as they stand: row by row, left to right,
  // a radio group once.
  void tabFollowsTheVisualOrder() {
    Harness h(File("delegate.bin"));
    QVERIFY(h.opened);
    auto& c = *h.w.configure;
    c.show();
    ExpectTabInVisualOrder(c, c.TargetProcessorCombo);
    c.reject();

    auto& f = *h.w.form;
    f.show();
    f.MainRzPageControl->setCurrentWidget(f.LoadTabSheet);  // no page change: the line stays
    f.SelectTargetItem(0);
    ExpectTabInVisualOrder(*f.LoadTabSheet, f.TargetRadioGroupItem0);
    f.SelectTargetItem(1);
    ExpectTabInVisualOrder(*f.LoadTabSheet, f.TargetRadioGroupItem1);
  }

  // DTR and RTS go off while the port is still open; then the worker ends,
  // the port closes, and the store and the texts go last.
  void shutdownReleasesInOrder() {
    Harness h(File("delegate.bin"));
    h.w.form->LaddaClick();
    h.w.serial->SetDtr(true);
    h.w.serial->SetRts(true);
    h.w.log.clear();
    h.w.form->FormDestroy();
    QVERIFY(h.w.linesAtClose->has_value());
    QVERIFY(!(*h.w.linesAtClose)->dtr);
    QVERIFY(!(*h.w.linesAtClose)->rts);
    QVERIFY(!h.w.serial->WorkerExists());
    QVERIFY(h.w.firmware->BootLoaderImage(512).empty());
    QVERIFY(!h.w.firmware->Selection().Image());
    const std::vector<std::string> expected{"CloseSettingsStore", "ReleaseLanguageLibrary"};
    QCOMPARE(h.w.log, expected);
    h.w.form->FormDestroy();  // a second call does not release twice
    QCOMPARE(h.w.log, expected);
  }

  void shutdownWithTheClosedPortLeavesTheLinesAlone() {
    Harness h;
    h.w.form->FormDestroy();
    QVERIFY(!h.w.linesAtClose->has_value());  // never opened, never touched
    QVERIFY(!h.w.serial->WorkerExists());
  }

  // Closing during a run asks Stop's question; the window closes once the
  // run has ended, and not at all when Stop is declined.
  void closingDuringARunWaitsForItsEnd() {
    Harness h;
    bool running = true;
    bool abort = false;
    int stopAsked = 0;
    Answer answer = Answer::No;
    h.w.form->SetSequenceHooks(
        {[&](orv::ui::TMainForm&) { ++stopAsked, abort = answer == Answer::Yes; },
         {},
         [&] { return running; },
         [&] { return abort; }});
    h.w.form->show();
    QVERIFY(!h.w.form->close());
    QCOMPARE(stopAsked, 1);
    answer = Answer::Yes;
    QVERIFY(!h.w.form->close());
    QVERIFY(h.w.form->isVisible());
    running = false;
    h.w.form->RunEnded();
    QTRY_VERIFY(!h.w.form->isVisible());
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
