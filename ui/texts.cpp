#include "ui/texts.h"

#include <QStringList>

namespace orv::ui {

QString FetchText(const LanguageLibrary& library, int id, std::size_t capacity) {
  QString text = QString::fromStdString(library.FetchText(id, capacity));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

QStringList SplitCommaList(const QString& text) {
  return text.split(QLatin1Char(','));
}

QStringList FileDialogFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const QStringList given = patterns;
    for (const QString& pattern : given) {
      if (pattern.toLower() != pattern && !patterns.contains(pattern.toLower()))
        patterns << pattern.toLower();
    }
    filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(QLatin1Char(' ')));
  }
  return filters;
}

}  // namespace orv::ui
