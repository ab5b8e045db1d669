// The about, advice, settings-help and status windows.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include "core/version_info.h"
#include "tests/ui/text_table.h"
#include "ui/about.h"
#include "ui/advhelp.h"
#include "ui/confhelp.h"
#include "ui/statform.h"

using orv::ui::TAboutBox;
using orv::ui::VersionEntries;

namespace {

orv::test::TextTable Texts() {
  std::map<int, std::string> texts{{601, "About"},
                                   {610, "Firmware loading and configuration"},
                                   {615, "Software version: "},
                                   {801, "Advice"},
                                   {901, "Settings help"},
                                   {910, "Choose a port"},
                                   {911, "Target processor matters"}};
  for (int id = 810; id <= 816; ++id) texts[id] = "advice " + std::to_string(id);
  return orv::test::TextTable(std::move(texts));
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

  orv::test::TextTable texts_ = Texts();
  orv::ui::MessageBoxService messages_{QStringLiteral("Orvena Loader")};
  orv::ui::WindowContext context_{texts_, messages_};

 private slots:
  void aboutShowsTheVersionResourceAtEveryShowing() {
    VersionEntries entries{QStringLiteral("1.3.1.2"), QStringLiteral("(C) Orvena")};
    TAboutBox about(context_, nullptr, [&entries] { return entries; });
    about.show();
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    QCOMPARE(about.ProductName->text(), QStringLiteral("Firmware loading and configuration"));
    QCOMPARE(about.Version->text(), QStringLiteral("Software version: 1.3.1.2"));
    QCOMPARE(about.Copyright->text(), QStringLiteral("(C) Orvena"));
    about.hide();

    entries.fileVersion = QStringLiteral("1.4.0.0");
    about.show();
    QCOMPARE(about.Version->text(), QStringLiteral("Software version: 1.4.0.0"));
  }

  void aboutVersionLineHoldsAtMost127Characters() {
    VersionEntries entries{QString(200, QLatin1Char('9')), QString()};
    TAboutBox about(context_, nullptr, [&entries] { return entries; });
    about.FormShow();
    QCOMPARE(about.Version->text().size(), 127);
    QVERIFY(about.Version->text().startsWith(QStringLiteral("Software version: 999")));
  }

  // The box and the program's version resource share one source.
  void aboutReadsTheBuildsVersion() {
    const VersionEntries read = orv::ui::ReadVersionResource();
    QCOMPARE(read.fileVersion, QStringLiteral("1.3.1.2"));
    QCOMPARE(read.legalCopyright.toStdString(), orv::BuiltInVersionInfo().legalCopyright);
    QVERIFY(read.legalCopyright.contains(QChar(0x00A9)));

    TAboutBox about(context_);
    about.show();
    QCOMPARE(about.Copyright->text(), read.legalCopyright);
  }

  void adviceListsSevenTextsEachFollowedByABlankLine() {
    orv::ui::TMainAdviceAndHelp advice(context_);
    QCOMPARE(advice.windowTitle(), QStringLiteral("Advice"));
    const QStringList lines = advice.HintMemo->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 14);
    for (int i = 0; i < 7; ++i) {
      QCOMPARE(lines[2 * i], QStringLiteral("advice %1").arg(810 + i));
      QCOMPARE(lines[2 * i + 1], QString());
    }
    QVERIFY(advice.HintMemo->isReadOnly());
    QCOMPARE(advice.size(), QSize(298, 320));
  }

  void settingsHelpTakesItsTwoTexts() {
    orv::ui::TConfigHelp help(context_);
    QCOMPARE(help.windowTitle(), QStringLiteral("Settings help"));
    QCOMPARE(help.ConfigHelpText->text(), QStringLiteral("Choose a port"));
    QCOMPARE(help.ConfigHelpText2->text(), QStringLiteral("Target processor matters"));
    QCOMPARE(help.ConfigHelpText->font().pixelSize(), 13);
  }

  void statusWindowTakesTheMainCaptionAndCannotBeClosed() {
    QWidget main;
    main.setWindowTitle(QStringLiteral("Orvena Loader"));
    orv::ui::TStatusForm status(main);
    main.setWindowTitle(QStringLiteral("changed later"));
    QCOMPARE(status.windowTitle(), QStringLiteral("Orvena Loader"));
    QVERIFY(!(status.windowFlags() & Qt::WindowCloseButtonHint));

    status.ShowStatus(QStringLiteral("Searching for target......."));
    QVERIFY(status.isVisible());
    QCOMPARE(status.StatusFormLabel->text(), QStringLiteral("Searching for target......."));

    // Alt+F4 or the window manager's close is refused.
    QVERIFY(!status.close());
    QVERIFY(status.isVisible());

    status.HideStatus();
    QVERIFY(!status.isVisible());
    QCOMPARE(status.StatusFormLabel->text(), QStringLiteral("Searching for target......."));
  }

  // The caller blocks right after showing, so the line must already be drawn.
  void statusWindowIsDrawnBeforeTheCallerBlocks() {
    QWidget main;
    orv::ui::TStatusForm status(main);
    status.ShowStatus(QStringLiteral("Programming....."));
    const QImage drawn = status.grab().toImage();
    const QColor background = drawn.pixelColor(2, 2);
    bool hasText = false;
    for (int x = 0; x < drawn.width() && !hasText; ++x) {
      for (int y = 0; y < drawn.height() && !hasText; ++y) {
        hasText = drawn.pixelColor(x, y) != background;
      }
    }
    QVERIFY(hasText);
    QVERIFY(status.testAttribute(Qt::WA_WState_ExplicitShowHide));
  }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
