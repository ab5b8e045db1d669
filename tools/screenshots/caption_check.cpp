#include "tools/screenshots/caption_check.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>

namespace orv::tools {

namespace {

QString Describe(const QWidget& widget, const QString& problem) {
  const QString name = widget.objectName().isEmpty()
                           ? QString::fromLatin1(widget.metaObject()->className())
                           : widget.objectName();
  return QStringLiteral("%1/%2: %3").arg(widget.window()->objectName(), name, problem);
}

bool Shown(const QWidget& widget) {
  for (const QWidget* w = &widget; w && !w->isWindow(); w = w->parentWidget()) {
    if (w->isHidden()) return false;
  }
  return true;
}

bool Checked(const QWidget& widget, Controls controls) {
  if (!Shown(widget)) return false;
  return controls == Controls::All ||
         (!widget.objectName().isEmpty() && !widget.objectName().startsWith(QLatin1String("qt_")));
}

// The text as a label draws it: a "&" marks an access key only with a buddy.
QString DrawnText(const QLabel& label) {
  QString text = label.text();
  if (label.buddy() != nullptr) text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  return text;
}

// Room for text inside a label: its width less frame, margin and indent.
int TextRoom(const QLabel& label) {
  const int indent = label.indent() > 0 ? label.indent() : 0;
  return label.contentsRect().width() - 2 * label.margin() - indent;
}

void CheckLabel(const QLabel& label, QStringList& problems) {
  if (label.text().isEmpty() || label.textFormat() == Qt::RichText) return;
  if (label.buddy() == nullptr &&
      label.text().contains(QRegularExpression(QStringLiteral("&[^&]"))))
    problems << Describe(label, QStringLiteral("shows a literal '&' in \"%1\"").arg(label.text()));
  if (label.wordWrap()) {
    // A word wider than the label is cut, however many lines there are.
    const QFontMetrics metrics = label.fontMetrics();
    for (const QString& word :
         DrawnText(label).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
      if (metrics.horizontalAdvance(word) > TextRoom(label)) {
        problems << Describe(label, QStringLiteral("word \"%1\" %2 px in %3 px")
                                        .arg(word)
                                        .arg(metrics.horizontalAdvance(word))
                                        .arg(TextRoom(label)));
      }
    }
    if (label.heightForWidth(label.width()) > label.height())
      problems << Describe(
          label, QStringLiteral("wrapped text taller than the label: \"%1\"").arg(label.text()));
  } else if (label.sizeHint().width() > label.width()) {
    problems << Describe(label, QStringLiteral("text \"%1\" %2 px in %3 px")
                                    .arg(label.text())
                                    .arg(label.sizeHint().width())
                                    .arg(label.width()));
  }
}

void CheckButton(const QAbstractButton& button, QStringList& problems) {
  if (button.text().isEmpty()) return;
  // A push button's hint holds the style's minimum width; only its text
  // with the frame's margins must fit.
  const int needed =
      qobject_cast<const QPushButton*>(&button) != nullptr
          ? button.fontMetrics().size(Qt::TextShowMnemonic, button.text()).width() + 8
          : button.sizeHint().width();
  if (needed > button.width()) {
    problems << Describe(button, QStringLiteral("caption \"%1\" %2 px in %3 px")
                                     .arg(button.text())
                                     .arg(needed)
                                     .arg(button.width()));
  }
  if (button.fontMetrics().size(Qt::TextShowMnemonic, button.text()).height() > button.height())
    problems << Describe(button, QStringLiteral("caption taller than the control"));
}

// Labels of one parent that overlap: a caption running into its value.
void CheckOverlaps(const QWidget& parent, Controls controls, QStringList& problems) {
  QList<const QLabel*> labels;
  for (const QLabel* label : parent.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    if (Checked(*label, controls) && !label->text().isEmpty()) labels << label;
  }
  for (qsizetype i = 0; i < labels.size(); ++i) {
    for (qsizetype j = i + 1; j < labels.size(); ++j) {
      if (labels[i]->geometry().intersects(labels[j]->geometry())) {
        problems << Describe(*labels[i],
                             QStringLiteral("runs into %1").arg(labels[j]->objectName()));
      }
    }
  }
}

}  // namespace

QStringList FindCutCaptions(const QWidget& window, Controls controls) {
  QStringList problems;
  CheckOverlaps(window, controls, problems);
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    if (!Checked(*widget, controls)) continue;
    CheckOverlaps(*widget, controls, problems);
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      CheckLabel(*label, problems);
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      CheckButton(*button, problems);
    } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
      const int needed = group->fontMetrics().horizontalAdvance(group->title()) + 16;
      if (needed > group->width())
        problems << Describe(
            *group, QStringLiteral("title %1 px in %2 px").arg(needed).arg(group->width()));
    }
    // Every caption within its parent, so nothing is clipped by the frame.
    if (const QWidget* parent = widget->parentWidget(); parent && !widget->isWindow()) {
      const auto* label = qobject_cast<const QLabel*>(widget);
      if (label != nullptr && !label->text().isEmpty() &&
          !parent->rect().contains(widget->geometry())) {
        problems << Describe(*widget, QStringLiteral("runs off its parent"));
      }
    }
  }
  return problems;
}

}  // namespace orv::tools
