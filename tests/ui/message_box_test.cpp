// The message box: each style value the program uses gives its buttons, icon
// and default, and the answer is the button the operator pressed.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "core/message_flags.h"
#include "ui/file_dialog.h"
#include "ui/message_box.h"
#include "ui/qt_language.h"

using orv::Answer;
using orv::MessageButtons;
using orv::MessageIcon;
using orv::ui::MessageBoxService;

Q_DECLARE_METATYPE(orv::Answer)
Q_DECLARE_METATYPE(orv::MessageButtons)
Q_DECLARE_METATYPE(orv::MessageIcon)

namespace {

// Answers the next modal box by pressing a key on it.
void PressOnNextBox(Qt::Key key, QString* seenTitle = nullptr) {
  QTimer::singleShot(0, [key, seenTitle] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(box != nullptr);
    if (seenTitle) *seenTitle = box->windowTitle();
    QTest::keyClick(box, key);
  });
}

}  // namespace

class MessageBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void decodesStylesInUse_data() {
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<MessageButtons>("buttons");
    QTest::addColumn<MessageIcon>("icon");
    QTest::addColumn<Answer>("defaultAnswer");
    QTest::newRow("16") << 16u << MessageButtons::Ok << MessageIcon::Error << Answer::Ok;
    QTest::newRow("48") << 48u << MessageButtons::Ok << MessageIcon::Warning << Answer::Ok;
    QTest::newRow("64") << 64u << MessageButtons::Ok << MessageIcon::Information << Answer::Ok;
    QTest::newRow("292") << 292u << MessageButtons::YesNo << MessageIcon::Question << Answer::No;
    QTest::newRow("308") << 308u << MessageButtons::YesNo << MessageIcon::Warning << Answer::No;
    QTest::newRow("321") << 321u << MessageButtons::OkCancel << MessageIcon::Information
                         << Answer::Cancel;
    QTest::newRow("547") << 547u << MessageButtons::YesNoCancel << MessageIcon::Question
                         << Answer::Cancel;
  }
  void decodesStylesInUse() {
    QFETCH(unsigned, flags);
    QFETCH(MessageButtons, buttons);
    QFETCH(MessageIcon, icon);
    QFETCH(Answer, defaultAnswer);
    const auto style = orv::DecodeMessageFlags(flags);
    QVERIFY(style.has_value());
    QCOMPARE(style->buttons, buttons);
    QCOMPARE(style->icon, icon);
    QCOMPARE(style->defaultAnswer, defaultAnswer);

    // The box built from it carries the same, captioned with the title.
    MessageBoxService service(QStringLiteral("Orvena Loader"));
    std::unique_ptr<QMessageBox> box(service.Build(nullptr, QStringLiteral("text"), flags));
    QCOMPARE(box->windowTitle(), QStringLiteral("Orvena Loader"));
    QCOMPARE(box->buttons().size(), orv::ButtonCount(buttons));
    const QMessageBox::Icon expectedIcon = icon == MessageIcon::Error     ? QMessageBox::Critical
                                           : icon == MessageIcon::Warning ? QMessageBox::Warning
                                           : icon == MessageIcon::Question
                                               ? QMessageBox::Question
                                               : QMessageBox::Information;
    QCOMPARE(box->icon(), expectedIcon);
    const QMessageBox::StandardButton expectedDefault =
        defaultAnswer == Answer::No       ? QMessageBox::No
        : defaultAnswer == Answer::Cancel ? QMessageBox::Cancel
                                          : QMessageBox::Ok;
    QCOMPARE(box->standardButton(box->defaultButton()), expectedDefault);
  }

  void rejectsStylesNotInUse_data() {
    QTest::addColumn<unsigned>("flags");
    QTest::newRow("abort retry ignore") << 0x0002u;
    QTest::newRow("retry cancel") << 0x0005u;
    QTest::newRow("third default of two buttons") << 0x0204u;
    QTest::newRow("second default of one button") << 0x0110u;
    QTest::newRow("fourth default") << 0x0303u;
    QTest::newRow("unknown icon") << 0x0050u;
    QTest::newRow("system modal bit") << 0x1010u;
  }
  void rejectsStylesNotInUse() {
    QFETCH(unsigned, flags);
    QVERIFY(!orv::DecodeMessageFlags(flags).has_value());
  }

  void scriptAnswersAndRecords() {
    MessageBoxService service(QStringLiteral("Orvena Loader"));
    service.SetAnswerScript([](const orv::ui::ShownMessage& message) {
      return message.flags == orv::message_flags::kAskYesNo ? Answer::Yes : Answer::Ok;
    });
    QCOMPARE(service.Show(nullptr, QStringLiteral("Are you sure?"), 292), Answer::Yes);
    QCOMPARE(service.Show(nullptr, QStringLiteral("Done"), 64), Answer::Ok);
    QCOMPARE(service.History().size(), std::size_t{2});
    QCOMPARE(service.History()[0].text, QStringLiteral("Are you sure?"));
    QCOMPARE(service.History()[1].flags, 64u);
  }

  // A window left open on a production line for weeks keeps only the
  // newest messages.
  void historyKeepsOnlyTheNewest() {
    MessageBoxService service(QStringLiteral("Orvena Loader"));
    service.SetAnswerScript([](const orv::ui::ShownMessage&) { return Answer::Ok; });
    const std::size_t shown = MessageBoxService::kHistoryKept + 3;
    for (std::size_t i = 0; i < shown; ++i) service.Show(nullptr, QString::number(i), 64);
    QCOMPARE(service.History().size(), MessageBoxService::kHistoryKept);
    QCOMPARE(service.History().front().text, QStringLiteral("3"));
    QCOMPARE(service.History().back().text, QString::number(shown - 1));
  }

  // Without a script the box is really shown; Enter takes the default
  // button, Escape the cancel button or, where there is none, the default.
  void operatorKeysGiveTheirAnswers_data() {
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<int>("key");
    QTest::addColumn<Answer>("answer");
    QTest::newRow("292 enter") << 292u << int(Qt::Key_Return) << Answer::No;
    QTest::newRow("292 escape") << 292u << int(Qt::Key_Escape) << Answer::No;
    QTest::newRow("321 enter") << 321u << int(Qt::Key_Return) << Answer::Cancel;
    QTest::newRow("547 escape") << 547u << int(Qt::Key_Escape) << Answer::Cancel;
    QTest::newRow("16 escape") << 16u << int(Qt::Key_Escape) << Answer::Ok;
    QTest::newRow("unknown style still shown") << 0x0002u << int(Qt::Key_Return) << Answer::Ok;
  }
  void operatorKeysGiveTheirAnswers() {
    QFETCH(unsigned, flags);
    QFETCH(int, key);
    QFETCH(Answer, answer);
    MessageBoxService service(QStringLiteral("Orvena Loader"));
    QString title;
    PressOnNextBox(static_cast<Qt::Key>(key), &title);
    QCOMPARE(service.Show(nullptr, QStringLiteral("question"), flags), answer);
    QCOMPARE(title, QStringLiteral("Orvena Loader"));
  }

  void clickedButtonIsTheAnswer() {
    MessageBoxService service(QStringLiteral("Orvena Loader"));
    QTimer::singleShot(0, [] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box != nullptr);
      box->button(QMessageBox::Yes)->click();
    });
    QCOMPARE(service.Show(nullptr, QStringLiteral("question"), 547), Answer::Yes);
  }

  // Qt draws the buttons and the file dialog; with the Swedish library its
  // texts are Swedish, from Qt's catalogue and the program's own beside it.
  void qtsOwnTextsFollowTheLanguage() {
    MessageBoxService service(QStringLiteral("Orvena Loader"));
    const orv::ui::QtLanguage swedish(1, orv::ui::QtCatalogueFolders());
    QVERIFY(!swedish.Installed().isEmpty());
    std::unique_ptr<QMessageBox> question(service.Build(nullptr, QStringLiteral("?"), 547));
    QCOMPARE(question->button(QMessageBox::Yes)->text(), QStringLiteral("&Ja"));
    QCOMPARE(question->button(QMessageBox::No)->text(), QStringLiteral("&Nej"));
    QCOMPARE(question->button(QMessageBox::Cancel)->text(), QStringLiteral("Avbryt"));
    std::unique_ptr<QMessageBox> error(service.Build(nullptr, QStringLiteral("!"), 16));
    QCOMPARE(error->button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
    orv::ui::FirmwareFileDialog files(nullptr);
    auto* lookIn = files.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    QVERIFY(lookIn != nullptr);
    QCOMPARE(lookIn->text(), QStringLiteral("Leta i:"));
  }

  void englishAndMissingCataloguesLeaveQtsEnglish() {
    MessageBoxService service(QStringLiteral("Orvena Loader"));
    const std::pair<int, QStringList> cases[] = {{0, orv::ui::QtCatalogueFolders()},
                                                 {1, {QStringLiteral("/nonexistent-folder")}},
                                                 {7, orv::ui::QtCatalogueFolders()}};
    for (const auto& [languageIndex, folders] : cases) {
      const orv::ui::QtLanguage catalogues(languageIndex, folders);
      QVERIFY(catalogues.Installed().isEmpty());
      std::unique_ptr<QMessageBox> box(service.Build(nullptr, QStringLiteral("?"), 547));
      QCOMPARE(box->button(QMessageBox::Yes)->text(), QStringLiteral("&Yes"));
      QCOMPARE(box->button(QMessageBox::Cancel)->text(), QStringLiteral("Cancel"));
    }
  }
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
