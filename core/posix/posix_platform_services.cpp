#include "core/posix/posix_platform_services.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "core/posix/reg_file_store.h"
#include "core/user_settings.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kSubLanguageDefault = 0x01;

struct LanguageCode {
  std::string_view iso639;
  std::uint16_t primary;  // Windows primary language identifier
};

constexpr LanguageCode kLanguageCodes[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
    {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
    {"nl", 0x13}, {"nb", 0x14}, {"nn", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16},
    {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D}, {"tr", 0x1F},
    {"uk", 0x22}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27},
};

}  // namespace

std::uint16_t LanguageIdFromLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  std::string_view locale;
  for (const char* candidate : {lcAll, lcMessages, lang}) {
    if (candidate && *candidate) {
      locale = candidate;
      break;
    }
  }
  // "language[_territory][.codeset][@modifier]"
  std::string code(locale.substr(0, locale.find_first_of("_.@")));
  for (char& c : code) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  if (code.empty() || code == "c" || code == "posix") code = "en";
  for (const LanguageCode& known : kLanguageCodes) {
    if (known.iso639 == code)
      return static_cast<std::uint16_t>(known.primary | kSubLanguageDefault << 10);
  }
  return 0;
}

fs::path InstanceLockPath(std::string_view title) {
  const std::string name = std::string(title) + ".lock";
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    std::error_code ec;
    if (fs::is_directory(runtime, ec)) return fs::path(runtime) / name;
  }
  auto settings = UserSettingsFile();
  if (settings) return settings->parent_path() / name;
  return fs::path("/tmp") / (name + "." + std::to_string(::getuid()));
}

PosixPlatformServices::~PosixPlatformServices() {
  if (instanceLock_ >= 0) ::close(instanceLock_);
}

Result<std::unique_ptr<SettingsStore>> PosixPlatformServices::OpenSettings() {
  auto store = OpenUserSettings();
  // Start-up shows only its fixed text; the cause (a file's path and line) goes to the log.
  if (!store) std::fprintf(stderr, "%s\n", store.error().message.c_str());
  return store;
}

std::uint16_t PosixPlatformServices::UserDefaultLanguageId() {
  return LanguageIdFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                              std::getenv("LANG"));
}

Result<std::unique_ptr<LanguageLibrary>> PosixPlatformServices::LoadLanguageLibrary(
    std::string_view libraryName) {
  if (!loader_) return Error{"No language library loader"};
  return loader_(libraryName);
}

bool PosixPlatformServices::ClaimInstanceSlot(std::string_view title) {
  if (instanceLock_ >= 0) return true;
  const fs::path path = InstanceLockPath(title);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Without a lock file there is no way to tell; do not keep the operator out.
  if (fd < 0) return true;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return !held;
  }
  instanceLock_ = fd;
  return true;
}

std::string PosixPlatformServices::DefaultApplicationTitle() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || self.stem().empty()) return "OrvLoader";
  return self.stem().string();
}

void PosixPlatformServices::ShowMessage(std::string_view caption, std::string_view text) {
  std::string line =
      caption.empty() ? std::string(text) : std::string(caption) + ": " + std::string(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace orv
