#pragma once
// Qt in the program's language: the texts Qt draws itself (message box
// buttons, the file dialog, context menus) from Qt's own catalogue where the
// system has one, then from the program's, installed after it so that its
// entries win; and Qt's default locale, which the file dialog's dates, sizes
// and file types and the edits' digit grouping follow. A missing catalogue
// leaves Qt's English texts; English changes nothing.
#include <QLocale>
#include <QStringList>
#include <QTranslator>
#include <memory>
#include <vector>

namespace orv::ui {

// Where the catalogues are looked for: beside the program first (the build,
// and how a Windows installation carries them), then the installed
// program's translations folder, then Qt's own.
QStringList QtCatalogueFolders();

class QtLanguage {
 public:
  // Puts Qt into LanguageIndex languageIndex with the catalogues in folders.
  QtLanguage(int languageIndex, const QStringList& folders);
  // Removes the catalogues and gives Qt back its former default locale.
  ~QtLanguage();
  QtLanguage(const QtLanguage&) = delete;
  QtLanguage& operator=(const QtLanguage&) = delete;

  // The file names of the catalogues installed, in the order Qt got them.
  QStringList Installed() const;

 private:
  QLocale formerLocale_;
  std::vector<std::unique_ptr<QTranslator>> translators_;
};

}  // namespace orv::ui
