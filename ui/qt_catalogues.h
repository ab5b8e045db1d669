#pragma once
// The texts Qt draws itself (message box buttons, the file dialog, context
// menus) in the program's language: Qt's own catalogue where the system has
// one, then the program's, installed after it so that its entries win. A
// missing catalogue leaves Qt's English texts; English needs none.
#include <QStringList>
#include <QTranslator>
#include <memory>
#include <vector>

namespace orv::ui {

// Where the catalogues are looked for: beside the program first (how a
// Windows installation carries them), then Qt's translations folder.
QStringList QtCatalogueFolders();

class QtCatalogues {
 public:
  // Installs the catalogues of LanguageIndex languageIndex found in folders.
  QtCatalogues(int languageIndex, const QStringList& folders);
  ~QtCatalogues();
  QtCatalogues(const QtCatalogues&) = delete;
  QtCatalogues& operator=(const QtCatalogues&) = delete;

  // The file names of the catalogues installed, in the order Qt got them.
  QStringList Installed() const;

 private:
  std::vector<std::unique_ptr<QTranslator>> translators_;
};

}  // namespace orv::ui
