// Renders every page of the main window and every dialog, in English and in
// Swedish, to PNG files, and reports each caption that does not fit.
// Usage: screenshots <output folder> [firmware file for the Load page]
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "core/setting_names.h"
#include "core/text_format.h"
#include "core/user_settings.h"
#include "sequences/text_ids.h"
#include "tools/screenshots/caption_check.h"
#include "ui/file_dialog.h"
#include "ui/program_windows.h"
#include "ui/qt_language.h"
#include "ui/texts.h"

namespace {

bool Save(QWidget& window, const QString& path) {
  window.ensurePolished();
  const bool saved = window.grab().save(path);
  if (!saved) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return saved;
}

// Lets a shown dialog settle: Qt's file dialog fills its lists in a thread.
void Settle() {
  QEventLoop loop;
  QTimer::singleShot(300, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the fit check on window with each of the texts a control can show,
// then puts the control's own text back.
QStringList CheckEachText(const QWidget& window, const std::function<QString()>& current,
                          const std::function<void(const QString&)>& show,
                          const QStringList& texts) {
  const QString own = current();
  QStringList problems;
  for (const QString& text : texts) {
    show(text);
    problems << orv::tools::FindCutCaptions(window);
  }
  show(own);
  return problems;
}

QStringList Texts(const orv::ui::TMainForm& main, std::initializer_list<int> ids,
                  std::size_t capacity = 256) {
  QStringList texts;
  for (int id : ids) texts << main.Text(id, capacity);
  return texts;
}

// The read-back's status texts, with the widest values: its progress, its
// failures, the version after the restart and the Stop once every block is
// written.
QStringList ReadBackEndings(const orv::ui::TMainForm& main) {
  auto text = [&](int id) { return main.Text(id, 512).toStdString(); };
  return {
      QString::fromStdString(orv::FormatPercent(text(orv::text::kVerifyingPercent), 100)),
      QString::fromStdString(
          orv::FormatVerifyMismatch(text(orv::text::kVerifyFailed), 0xFFFF, 0xFF, 0xFF)),
      QString::fromStdString(orv::FormatAddress(text(orv::text::kReadBackReadsDisagree), 0xFF00)),
      QString::fromStdString(
          orv::FormatVersions(text(orv::text::kOldFirmwareStillRuns), 65535, 65535)),
      main.Text(orv::text::kStoppedWrittenUnchecked, 512)};
}

// Every text the Load page's and the status window's changing controls can
// carry during a run, and the captions the Load page swaps.
QStringList CheckChangingTexts(orv::ui::ProgramWindows& windows) {
  auto& main = *windows.MainForm;
  // The check sees only what is shown.
  main.MainRzPageControl->setCurrentWidget(main.LoadTabSheet);
  QStringList problems;
  QStringList statusLine =
      Texts(main, {347, 329, 331, 349, 333, 341, 313, 314, 315, 316, 317, 318, 319, 339});
  statusLine << QString::fromStdString(
      orv::FormatPercent(main.Text(orv::text::kPercentDone).toStdString(), 99));
  // The serial-number counter's outcomes name the longer of the two counters.
  for (int id : {467, 468})
    statusLine << QString::fromStdString(
        orv::FormatName(main.Text(id, 512).toStdString(),
                        main.Text(orv::text::kDelegateCounterWords).toStdString()));
  statusLine << ReadBackEndings(main);
  // The backup before a load: its progress, the load's end naming the
  // backup, and the longest way it fails.
  const std::string backupName = "00001234_20261211-170750.BIN";
  statusLine << QString::fromStdString(
      orv::FormatPercent(main.Text(orv::text::kReadingPercent).toStdString(), 100));
  statusLine << main.Text(orv::text::kLoadingDone) + QLatin1Char(' ') +
                    QString::fromStdString(orv::FormatName(
                        main.Text(orv::text::kBackupSaved, 512).toStdString(), backupName));
  for (int id : {313, 314, 315, 385, 383})
    statusLine << QString::fromStdString(orv::FormatName(
        main.Text(orv::text::kBackupFailed, 512).toStdString(), main.Text(id, 512).toStdString()));
  QLabel* line = main.LoadStatusLine;
  problems << CheckEachText(
      *main.LoadTabSheet, [line] { return line->text(); },
      [line](const QString& text) { line->setText(text); }, statusLine);
  QAbstractButton* start = main.StartLoadButton;
  problems << CheckEachText(
      *main.LoadTabSheet, [start] { return start->text(); },
      [start](const QString& text) { start->setText(text); }, Texts(main, {326, 327}));
  QAbstractButton* reset = main.LoadDefaultCheckbox;
  problems << CheckEachText(
      *main.LoadTabSheet, [reset] { return reset->text(); },
      [reset](const QString& text) {
        reset->setText(text);
        reset->adjustSize();
      },
      Texts(main, {325, 348}, 128));
  QLabel* kind = main.TargetTypeLabel;
  problems << CheckEachText(
      *main.LoadTabSheet, [kind] { return kind->text(); },
      [kind](const QString& text) {
        kind->setText(text);
        kind->adjustSize();
      },
      Texts(main, {311, 312}));
  auto& status = *windows.StatusForm;
  QLabel* statusText = status.StatusFormLabel;
  status.ShowStatus(main.Text(orv::text::kSearchingForTarget));
  problems << CheckEachText(
      status, [statusText] { return statusText->text(); },
      [statusText](const QString& text) { statusText->setText(text); },
      Texts(main, {400, 334, 335, 336, 345}, 512));
  status.HideStatus();
  return problems;
}

// The settings dialog with its port list open: the COM numbers in order, a
// mapping whose device is missing marked.
void SavePortList(orv::ui::TConfigure& dialog, const QString& path, bool& ok) {
  dialog.show();
  dialog.SystemPortsList->showPopup();
  Settle();
  QWidget* popup = dialog.SystemPortsList->view()->window();
  // The dialog with the opened list over it, as the operator sees them.
  QPixmap picture = dialog.grab();
  const QPixmap list = popup->grab();
  QPixmap both(std::max(picture.width(), popup->x() - dialog.x() + list.width()),
               std::max(picture.height(), popup->y() - dialog.y() + list.height()));
  both.fill(Qt::white);
  {
    QPainter painter(&both);
    painter.drawPixmap(0, 0, picture);
    painter.drawPixmap(popup->x() - dialog.x(), popup->y() - dialog.y(), list);
  }
  dialog.SystemPortsList->hidePopup();
  dialog.hide();
  if (!both.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    ok = false;
  }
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
  // A bench's port map: a simulated unit, and an adapter that is unplugged.
  std::unique_ptr<orv::SettingsStore> portsKey;
  if (auto ports = orv::OpenUserSettings(orv::kPortsSubKey)) {
    (void)(*ports)->WriteString("COM9", "sim:delegate");
    (void)(*ports)->WriteString("COM5",
                                "/dev/serial/by-id/usb-FTDI_USB_Serial_A10K2B3C-if00-port0");
    portsKey = std::move(ports).value();
  }

  // Qt's own texts follow the language, as in the program.
  const orv::ui::QtLanguage qtTexts(selection - 1, orv::ui::QtCatalogueFolders());
  orv::ui::ProgramWindows windows(std::move(store).value(), selection, std::move(library).value(),
                                  std::move(portsKey));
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
  problems << CheckChangingTexts(windows);
  // The Load page with each of the read-back's endings, as the operator reads them.
  main.MainRzPageControl->setCurrentWidget(main.LoadTabSheet);
  const QString waiting = main.LoadStatusLine->text();
  const char* const endings[] = {"read-back", "read-back-failed", "read-back-reads-disagree",
                                 "read-back-other-version", "read-back-stopped"};
  const QStringList endingTexts = ReadBackEndings(main);
  for (qsizetype i = 0; i < endingTexts.size(); ++i) {
    main.LoadStatusLine->setText(endingTexts[i]);
    ok = Save(main, prefix + QStringLiteral("main-load-") + QLatin1String(endings[i]) +
                        QStringLiteral(".png")) &&
         ok;
  }
  main.LoadStatusLine->setText(waiting);

  windows.AboutBox->FormShow();
  windows.Configure->FormShow();
  SavePortList(*windows.Configure, prefix + QStringLiteral("settings-port-list.png"), ok);
  const std::pair<QWidget*, const char*> dialogs[] = {{windows.AboutBox.get(), "about"},
                                                      {windows.Configure.get(), "settings"},
                                                      {windows.ConfigHelp.get(), "settings-help"},
                                                      {windows.MainAdviceAndHelp.get(), "advice"}};
  for (const auto& [dialog, name] : dialogs) {
    ok = Save(*dialog, prefix + QLatin1String(name) + QStringLiteral(".png")) && ok;
    problems << orv::tools::FindCutCaptions(*dialog);
  }
  windows.StatusForm->ShowStatus(main.Text(orv::text::kSearchingForTarget));
  ok = Save(*windows.StatusForm, prefix + QStringLiteral("status.png")) && ok;
  problems << orv::tools::FindCutCaptions(*windows.StatusForm);
  windows.StatusForm->HideStatus();

  // Message boxes of each button set, as they appear (Qt draws the buttons),
  // and those whose texts are the program's own additions.
  const QString portUnavailable =
      main.Text(orv::text::kPortUnavailable) +
      QStringLiteral("\n\nCOM5: /dev/ttyUSB7: No such file or directory");
  const QString recordNotWritten = QString::fromStdString(
      orv::FormatName(main.Text(orv::text::kRecordNotWritten, 512).toStdString(),
                      "/home/service/.config/Orvena/loads.jsonl: Permission denied"));
  for (const auto& [text, flags, name] :
       {std::tuple{main.Text(451, 512), orv::message_flags::kAskYesNo, "message-451"},
        std::tuple{main.Text(461, 512), orv::message_flags::kAskYesNoCancel, "message-461"},
        std::tuple{main.Text(282, 512), orv::message_flags::kError, "message-282"},
        std::tuple{main.Text(orv::text::kStopWrittenUnchecked, 512), orv::message_flags::kWarning,
                   "message-373"},
        std::tuple{recordNotWritten, orv::message_flags::kError, "message-377"},
        std::tuple{main.Text(405, 512), orv::message_flags::kError, "message-405"},
        std::tuple{portUnavailable, orv::message_flags::kError, "message-540"},
        std::tuple{main.Text(541, 512), orv::message_flags::kWarning, "message-541"},
        std::tuple{main.Text(542, 512), orv::message_flags::kError, "message-542"}}) {
    std::unique_ptr<QMessageBox> box(windows.messages.Build(&main, text, flags));
    box->show();
    box->adjustSize();
    ok = Save(*box, prefix + QLatin1String(name) + QStringLiteral(".png")) && ok;
    problems << orv::tools::FindCutCaptions(*box, orv::tools::Controls::All);
  }

  // The file dialog as the File menu opens it, in the firmware's folder.
  orv::ui::FirmwareFileDialog files(&main);
  files.setWindowTitle(main.Text(orv::text::kSourceFileDialogTitle));
  files.setNameFilters(orv::ui::FileDialogFilters(main.Text(orv::text::kFirmwareFileFilter)));
  if (!firmware.isEmpty()) files.setDirectory(QFileInfo(firmware).path());
  files.show();
  Settle();
  ok = Save(files, prefix + QStringLiteral("file-dialog.png")) && ok;
  problems << orv::tools::FindCutCaptions(files, orv::tools::Controls::All);
  files.hide();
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
    // A path of typical length, so the Load page shows how it copes.
    const QString firmwareFolder =
        config.path() + QStringLiteral("/Dokument/Orvena Loader/Firmware");
    QDir().mkpath(firmwareFolder);
    firmware = firmwareFolder + QStringLiteral("/delegate-2.10.BIN");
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
