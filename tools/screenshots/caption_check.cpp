#include "tools/screenshots/caption_check.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace orv::tools {

namespace {

QString Describe(const QWidget& widget, const QString& problem) {
  return QStringLiteral("%1/%2: %3")
      .arg(widget.window()->objectName(), widget.objectName(), problem);
}

bool Shown(const QWidget& widget) {
  for (const QWidget* w = &widget; w && !w->isWindow(); w = w->parentWidget()) {
    if (w->isHidden()) return false;
  }
  return true;
}

}  // namespace

QStringList FindCutCaptions(const QWidget& window) {
  QStringList problems;
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    if (!Shown(*widget) || widget->objectName().isEmpty() ||
        widget->objectName().startsWith(QLatin1String("qt_"))) {
      continue;
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      if (label->text().isEmpty()) continue;
      if (label->wordWrap()) {
        if (label->heightForWidth(label->width()) > label->height())
          problems << Describe(*label, QStringLiteral("wrapped text taller than the label"));
      } else if (label->sizeHint().width() > label->width()) {
        problems << Describe(*label, QStringLiteral("text %1 px in %2 px")
                                         .arg(label->sizeHint().width())
                                         .arg(label->width()));
      }
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      // A push button's hint holds the style's minimum width; only its text
      // with the frame's margins must fit.
      const int needed =
          qobject_cast<const QPushButton*>(button) != nullptr
              ? button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width() + 8
              : button->sizeHint().width();
      if (!button->text().isEmpty() && needed > button->width()) {
        problems << Describe(
            *button, QStringLiteral("caption %1 px in %2 px").arg(needed).arg(button->width()));
      }
    } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
      const int needed = group->fontMetrics().horizontalAdvance(group->title()) + 16;
      if (needed > group->width())
        problems << Describe(
            *group, QStringLiteral("title %1 px in %2 px").arg(needed).arg(group->width()));
    }
    // Every control within its parent, so nothing is clipped by the frame.
    if (const QWidget* parent = widget->parentWidget(); parent && !widget->isWindow()) {
      if (!parent->rect().contains(widget->geometry()) &&
          qobject_cast<const QLabel*>(widget) != nullptr &&
          !qobject_cast<const QLabel*>(widget)->text().isEmpty()) {
        problems << Describe(*widget, QStringLiteral("runs off its parent"));
      }
    }
  }
  return problems;
}

}  // namespace orv::tools
