// Renders every page of the main window and every dialog, in English and in
// Swedish, to PNG files, and reports each caption that does not fit.
// Usage: screenshots <output folder> [firmware file for the Load page]
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "core/setting_names.h"
#include "core/user_settings.h"
#include "tools/screenshots/caption_check.h"
#include "ui/program_windows.h"
#include "ui/texts.h"

namespace {

bool Save(QWidget& window, const QString& path) {
  window.ensurePolished();
  const bool saved = window.grab().save(path);
  if (!saved) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return saved;
}

// Renders one language; returns the captions that do not fit.
QStringList RenderLanguage(const QString& language, int selection, const QString& folder,
                           const QString& firmware, bool& ok) {
  auto library = orv::LoadLanguageLibrary(orv::LanguageLibraryFileName(language.toStdString()));
  if (!library) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(language), library.error().message.c_str());
    ok = false;
    return {};
  }
  auto store = orv::OpenUserSettings();
  if (!store) {
    std::fprintf(stderr, "settings: %s\n", store.error().message.c_str());
    ok = false;
    return {};
  }
  (void)(*store)->WriteString(orv::kSettingNames.sourceFile, firmware.toStdString());
  (void)(*store)->WriteInteger(orv::kSettingNames.loaderAdapterSelection, 1);

  orv::ui::ProgramWindows windows(std::move(store).value(), selection, std::move(library).value(),
                                  nullptr);
  auto& main = *windows.MainForm;
  main.show();
  QStringList problems;
  const QString prefix = folder + QLatin1Char('/') + language + QLatin1Char('-');
  const std::pair<QWidget*, const char*> pages[] = {
      {main.WelcomeTabSheet, "main-welcome"},
      {main.LoadTabSheet, "main-load"},
      {main.ConfigureCentralTabSheet, "main-configure-central"},
      {main.ConfigureDelegateTabSheet, "main-configure-delegate"}};
  for (const auto& [page, name] : pages) {
    // Shown directly: the page-change handler would drive the line.
    main.MainRzPageControl->setCurrentWidget(page);
    ok = Save(main, prefix + QLatin1String(name) + QStringLiteral(".png")) && ok;
    problems << orv::tools::FindCutCaptions(*page);
  }
  problems << orv::tools::FindCutCaptions(main);

  windows.AboutBox->FormShow();
  windows.Configure->FormShow();
  const std::pair<QWidget*, const char*> dialogs[] = {{windows.AboutBox.get(), "about"},
                                                      {windows.Configure.get(), "settings"},
                                                      {windows.ConfigHelp.get(), "settings-help"},
                                                      {windows.MainAdviceAndHelp.get(), "advice"}};
  for (const auto& [dialog, name] : dialogs) {
    ok = Save(*dialog, prefix + QLatin1String(name) + QStringLiteral(".png")) && ok;
    problems << orv::tools::FindCutCaptions(*dialog);
  }
  windows.StatusForm->ShowStatus(main.Text(400));
  ok = Save(*windows.StatusForm, prefix + QStringLiteral("status.png")) && ok;
  problems << orv::tools::FindCutCaptions(*windows.StatusForm);
  windows.StatusForm->HideStatus();

  // Two message boxes, to show the styles as they appear.
  for (const auto& [id, flags, name] :
       {std::tuple{451, orv::message_flags::kAskYesNo, "message-451"},
        std::tuple{282, orv::message_flags::kError, "message-282"}}) {
    std::unique_ptr<QMessageBox> box(windows.messages.Build(&main, main.Text(id, 512), flags));
    box->adjustSize();
    ok = Save(*box, prefix + QLatin1String(name) + QStringLiteral(".png")) && ok;
  }
  main.hide();
  for (QString& problem : problems) problem.prepend(language + QStringLiteral(": "));
  return problems;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output folder> [firmware file]\n", argv[0]);
    return 2;
  }
  // The settings of the pictures stay out of the user's own.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QApplication application(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  // The Load page shows the file's whole path; a copy under the temporary
  // folder keeps the pictures (and the fit check) the same wherever the
  // build lives.
  QString firmware;
  if (argc > 2) {
    firmware = config.path() + QStringLiteral("/delegate.BIN");
    if (!QFile::copy(QString::fromLocal8Bit(argv[2]), firmware)) {
      std::fprintf(stderr, "cannot read %s\n", argv[2]);
      return 2;
    }
  }
  QDir().mkpath(folder);

  bool ok = true;
  QStringList problems;
  problems << RenderLanguage(QStringLiteral("english"), 1, folder, firmware, ok);
  problems << RenderLanguage(QStringLiteral("swedish"), 2, folder, firmware, ok);
  problems.removeDuplicates();
  for (const QString& problem : problems)
    std::fprintf(stderr, "cut off: %s\n", qPrintable(problem));
  std::printf("screenshots in %s, %lld captions cut off\n", qPrintable(folder),
              static_cast<long long>(problems.size()));
  return ok && problems.isEmpty() ? 0 : 1;
}
