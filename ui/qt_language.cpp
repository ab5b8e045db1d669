#include "ui/qt_language.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <array>

#include "core/install_layout.h"
#include "core/startup.h"

namespace orv::ui {

namespace {

// Qt's language code of each row of the language table.
constexpr std::array<const char*, kLanguageTable.size()> kQtLanguageCodes{"en", "sv"};
// Qt speaks English without a catalogue.
constexpr std::string_view kQtsOwnLanguage = "en";

}  // namespace

QStringList QtCatalogueFolders() {
  const QString programFolder = QCoreApplication::applicationDirPath();
  return {programFolder,
          programFolder + QLatin1Char('/') + QLatin1String(install_layout::kTranslationsFolder),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QtLanguage::QtLanguage(int languageIndex, const QStringList& folders) {
  if (languageIndex < 0 || languageIndex >= static_cast<int>(kQtLanguageCodes.size())) return;
  const char* language = kQtLanguageCodes[static_cast<std::size_t>(languageIndex)];
  const QString code = QLatin1String(language);
  QLocale::setDefault(QLocale(code));
  if (language == kQtsOwnLanguage) return;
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

QtLanguage::~QtLanguage() {
  for (auto it = translators_.rbegin(); it != translators_.rend(); ++it) {
    QCoreApplication::removeTranslator(it->get());
  }
  QLocale::setDefault(formerLocale_);
}

QStringList QtLanguage::Installed() const {
  QStringList names;
  for (const auto& translator : translators_) names << translator->filePath();
  return names;
}

}  // namespace orv::ui
