// The screenshot tool's fit check: each way a caption is lost on screen is
// reported, and a layout where everything fits gives nothing.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "tools/screenshots/caption_check.h"

using orv::tools::FindCutCaptions;

namespace {

QLabel* AddLabel(QWidget& parent, const char* name, const QString& text, QRect geometry) {
  auto* label = new QLabel(text, &parent);
  label->setObjectName(QLatin1String(name));
  label->setGeometry(geometry);
  return label;
}

bool Reports(const QStringList& problems, const QString& part) {
  for (const QString& problem : problems)
    if (problem.contains(part)) return true;
  return false;
}

}  // namespace

class CaptionCheckTest : public QObject {
  Q_OBJECT

 private slots:
  void fittingLayoutHasNoProblems() {
    QWidget window;
    window.setObjectName(QStringLiteral("Window"));
    window.resize(400, 200);
    AddLabel(window, "Caption", QStringLiteral("Status:"), {10, 10, 100, 20});
    AddLabel(window, "Value", QStringLiteral("Waiting"), {120, 10, 200, 20});
    QLabel* wrapped =
        AddLabel(window, "Wrapped", QStringLiteral("two short lines of text"), {10, 40, 120, 60});
    wrapped->setWordWrap(true);
    QLabel* keyed = AddLabel(window, "Keyed", QStringLiteral("&New number:"), {10, 110, 150, 20});
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(170, 110, 100, 22);
    keyed->setBuddy(edit);
    window.show();
    QCOMPARE(FindCutCaptions(window), QStringList());
  }

  void reportsEachWayACaptionIsLost() {
    QWidget window;
    window.setObjectName(QStringLiteral("Window"));
    window.resize(300, 200);
    // A word longer than a wrapped label is cut however tall the label is.
    QLabel* product = AddLabel(window, "Product", QStringLiteral("Firmwareladdningsverktyget och"),
                               {10, 10, 40, 150});
    product->setWordWrap(true);
    // A caption running into the value beside it.
    AddLabel(window, "Header", QStringLiteral("Selected source file:"), {60, 10, 200, 20});
    AddLabel(window, "Path", QStringLiteral("/tmp/a.BIN"), {100, 10, 190, 20});
    // An access key without a control to go to shows its "&".
    AddLabel(window, "NoBuddy", QStringLiteral("&Serial"), {60, 60, 100, 20});
    // Too narrow for its single line.
    AddLabel(window, "Narrow", QStringLiteral("A caption much longer"), {60, 90, 30, 20});
    auto* button = new QPushButton(QStringLiteral("Nästa le&diga"), &window);
    button->setObjectName(QStringLiteral("Button"));
    button->setGeometry(60, 120, 30, 25);
    window.show();
    const QStringList problems = FindCutCaptions(window);
    QVERIFY2(Reports(problems, QStringLiteral("Product: word")), qPrintable(problems.join('\n')));
    QVERIFY2(Reports(problems, QStringLiteral("runs into")), qPrintable(problems.join('\n')));
    QVERIFY2(Reports(problems, QStringLiteral("NoBuddy: shows a literal '&'")),
             qPrintable(problems.join('\n')));
    QVERIFY2(Reports(problems, QStringLiteral("Narrow: text")), qPrintable(problems.join('\n')));
    QVERIFY2(Reports(problems, QStringLiteral("Button: caption")), qPrintable(problems.join('\n')));
  }

  void qtsOwnControlsAreCheckedOnlyWhenAsked() {
    QWidget window;
    window.resize(200, 100);
    auto* button = new QPushButton(QStringLiteral("A long unnamed caption"), &window);
    button->setGeometry(10, 10, 30, 25);
    window.show();
    QVERIFY(FindCutCaptions(window).isEmpty());
    QVERIFY(!FindCutCaptions(window, orv::tools::Controls::All).isEmpty());
  }
};

QTEST_MAIN(CaptionCheckTest)
#include "caption_check_test.moc"
