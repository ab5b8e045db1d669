#include "ui/qt_catalogues.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <array>

#include "core/startup.h"

namespace orv::ui {

namespace {

// Qt's language code of each row of the language table; English is Qt's own.
constexpr std::array<const char*, kLanguageTable.size()> kQtLanguageCodes{nullptr, "sv"};

}  // namespace

QStringList QtCatalogueFolders() {
  return {QCoreApplication::applicationDirPath(),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QtCatalogues::QtCatalogues(int languageIndex, const QStringList& folders) {
  if (languageIndex < 0 || languageIndex >= static_cast<int>(kQtLanguageCodes.size()) ||
      kQtLanguageCodes[static_cast<std::size_t>(languageIndex)] == nullptr) {
    return;
  }
  const QString code = QLatin1String(kQtLanguageCodes[static_cast<std::size_t>(languageIndex)]);
  // Qt's first: the translator installed last is asked first.
  for (const QString& base : {QStringLiteral("qt_"), QStringLiteral("orvloader_")}) {
    for (const QString& folder : folders) {
      // Only the exact file: QTranslator would otherwise fall back to "qt.qm".
      const QString file = folder + QLatin1Char('/') + base + code + QStringLiteral(".qm");
      if (!QFileInfo::exists(file)) continue;
      auto translator = std::make_unique<QTranslator>();
      if (translator->load(file) && QCoreApplication::installTranslator(translator.get())) {
        translators_.push_back(std::move(translator));
        break;
      }
    }
  }
}

QtCatalogues::~QtCatalogues() {
  for (auto it = translators_.rbegin(); it != translators_.rend(); ++it) {
    QCoreApplication::removeTranslator(it->get());
  }
}

QStringList QtCatalogues::Installed() const {
  QStringList names;
  for (const auto& translator : translators_) names << translator->filePath();
  return names;
}

}  // namespace orv::ui
