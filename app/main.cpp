// The program's entry point: start-up, then the six windows and the loop.
#include <QApplication>
#include <QMessageBox>
#include <memory>

#include "core/setting_names.h"
#include "core/startup.h"
#include "core/user_settings.h"
#include "ui/program_windows.h"
#include "ui/qt_language.h"

namespace {

// The system's services, except that start-up's fixed messages appear in the
// plain message dialog of the window framework.
class WindowedPlatform : public orv::PlatformServices {
 public:
  explicit WindowedPlatform(std::unique_ptr<orv::PlatformServices> system)
      : system_(std::move(system)) {}

  orv::Result<std::unique_ptr<orv::SettingsStore>> OpenSettings() override {
    return system_->OpenSettings();
  }
  std::uint16_t UserDefaultLanguageId() override { return system_->UserDefaultLanguageId(); }
  orv::Result<std::unique_ptr<orv::LanguageLibrary>> LoadLanguageLibrary(
      std::string_view libraryName) override {
    return system_->LoadLanguageLibrary(libraryName);
  }
  bool ClaimInstanceSlot(std::string_view title) override {
    return system_->ClaimInstanceSlot(title);
  }
  std::string DefaultApplicationTitle() override { return system_->DefaultApplicationTitle(); }
  void ShowMessage(std::string_view caption, std::string_view text) override {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(caption.data(), caption.size()),
                    QString::fromUtf8(text.data(), text.size()), QMessageBox::Ok);
    box.exec();
  }

 private:
  std::unique_ptr<orv::PlatformServices> system_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  WindowedPlatform platform(orv::MakeSystemPlatformServices());
  return orv::RunStartup(platform, [](orv::StartupContext& started) {
    QApplication::setApplicationName(QString::fromStdString(started.applicationTitle));
    auto selection = started.settings->ReadIntegerOrCreate(orv::kSoftwareLanguageSelection, 0);
    auto ports = orv::OpenUserSettings(orv::kPortsSubKey);
    const orv::ui::QtLanguage qtTexts(started.languageIndex, orv::ui::QtCatalogueFolders());
    orv::ui::ProgramWindows windows(std::move(started.settings), selection ? *selection : 0,
                                    std::move(started.language),
                                    ports ? std::move(ports).value() : nullptr);
    windows.Run();
  });
}
