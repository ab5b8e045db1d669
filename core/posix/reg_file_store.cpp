#include "core/posix/reg_file_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

#include "core/posix/reg_file_format.h"
#include "core/user_settings.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRootName = "HKEY_CURRENT_USER";
constexpr mode_t kNewFileMode = 0600;
// A change holds the lock for a re-read and a write: milliseconds.
constexpr Clock::Instant kLockLook = std::chrono::milliseconds{2};

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and says whether the close succeeded (it can report a failed write).
  bool Reset() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

struct Snapshot {
  RegDocument doc;
  bool exists = false;
  mode_t mode = kNewFileMode;
};

Result<Snapshot> ReadSnapshot(const fs::path& file) {
  Snapshot snap;
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return snap;
    return Error{"Cannot read " + file.string() + ": " + std::strerror(errno)};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    return Error{"Cannot read " + file.string() + ": " + std::strerror(errno)};
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{"Cannot read " + file.string() + ": " + std::strerror(errno)};
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  auto doc = RegDocument::Parse(text, file.string());
  if (!doc) return doc.error();
  snap.doc = std::move(doc).value();
  snap.exists = true;
  snap.mode = st.st_mode & 07777;
  return snap;
}

// Writers create temporary files only while they hold the lock, so one found
// by the lock's holder was left by a writer that was killed.
void RemoveStaleTemporaries(const fs::path& file) {
  std::error_code ec;
  const std::string prefix = file.filename().string() + ".tmp";
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code removeError;
    if (it->path().filename().string().starts_with(prefix)) fs::remove(it->path(), removeError);
  }
}

bool ReplaceFile(const fs::path& file, const std::string& text, mode_t mode) {
  std::string temp = file.string() + ".tmpXXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return false;
  bool ok = ::fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), text) && ::fsync(fd.get()) == 0;
  ok = fd.Reset() && ok;
  ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Makes the rename itself survive a power cut.
  UniqueFd dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return true;
}

// This process as a waiting copy reads it: "orvload (process 4711)".
std::string ThisProcess() {
  std::string name;
  std::getline(std::ifstream("/proc/self/comm"), name);
  if (name.empty()) name = "a program";
  return name + " (process " + std::to_string(::getpid()) + ")";
}

// The lock's holder writes its name into the lock file for those who wait.
void NameHolder(int lock) {
  const std::string holder = ThisProcess();
  if (::ftruncate(lock, 0) == 0) (void)!::pwrite(lock, holder.data(), holder.size(), 0);
}

std::string ReadHolder(int lock) {
  char text[256];
  const ssize_t n = ::pread(lock, text, sizeof text, 0);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

class RegFileStore final : public SettingsStore {
 public:
  RegFileStore(fs::path file, std::string key, SettingsLockWait wait)
      : file_(std::move(file)), key_(std::move(key)), wait_(wait) {}

  // A change of the document under the lock; Ok(false) means nothing to write.
  using Change = std::function<Result<bool>(RegDocument&)>;

  // Runs change on the current file and writes the outcome, all under the
  // lock. errorName names the value in "Failed to set data" messages.
  Result<void> Modify(std::string_view errorName, const Change& change) {
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    const fs::path lockPath = file_.string() + ".lock";
    UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kNewFileMode));
    if (!lock.valid()) return FailedToSet(errorName);
    if (auto taken = TakeLock(lock.get(), errorName); !taken) return taken;
    RemoveStaleTemporaries(file_);
    auto snap = ReadSnapshot(file_);
    if (!snap) return snap.error();
    RegDocument& doc = snap.value().doc;
    auto changed = change(doc);
    if (!changed) return changed.error();
    if (!*changed) return {};
    // A file marked read-only is the user's refusal, even to root.
    if (snap->exists && (snap->mode & S_IWUSR) == 0) return FailedToSet(errorName);
    if (!ReplaceFile(file_, doc.Serialize(), snap->mode)) return FailedToSet(errorName);
    return {};
  }

  // Waits for another holder of the lock up to the limit, then names it.
  Result<void> TakeLock(int lock, std::string_view errorName) {
    Clock& clock = wait_.clock ? *wait_.clock : SteadyClock();
    const Clock::Instant deadline = clock.Now() + wait_.limit;
    for (;;) {
      if (::flock(lock, LOCK_EX | LOCK_NB) == 0) break;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return FailedToSet(errorName);
      if (clock.Now() >= deadline) return HeldByAnotherCopy(ReadHolder(lock), wait_.limit);
      clock.SleepFor(kLockLook);
    }
    NameHolder(lock);
    return {};
  }

  Result<void> EnsureKey() {
    // Most opens find the key: they neither take the lock nor wait for it.
    if (auto snap = ReadSnapshot(file_); snap && snap->doc.HasKey(key_)) return {};
    return Modify("", [this](RegDocument& doc) -> Result<bool> {
      if (doc.HasKey(key_)) return false;
      doc.AddKey(key_);
      return true;
    });
  }

  bool ValueExists(std::string_view name) const override {
    auto snap = ReadSnapshot(file_);
    return snap && snap->doc.Find(key_, name) != nullptr;
  }

  Result<std::int32_t> ReadInteger(std::string_view name) const override {
    auto snap = ReadSnapshot(file_);
    if (!snap) return snap.error();
    const RegValue* v = snap->doc.Find(key_, name);
    if (!v) return FailedToGet(name);
    if (v->kind != RegValue::Kind::kInteger) return InvalidType(name);
    return v->integer;
  }

  Result<std::string> ReadString(std::string_view name) const override {
    auto snap = ReadSnapshot(file_);
    if (!snap) return snap.error();
    const RegValue* v = snap->doc.Find(key_, name);
    if (!v) return FailedToGet(name);
    if (v->kind != RegValue::Kind::kText) return InvalidType(name);
    return v->text;
  }

  Result<void> WriteInteger(std::string_view name, std::int32_t value) override {
    return Set(name, RegValue::Integer(value));
  }

  Result<void> WriteString(std::string_view name, std::string_view value) override {
    // A registry text ends at its first NUL; refuse rather than cut it short.
    if (value.find('\0') != std::string_view::npos) return FailedToSet(name);
    return Set(name, RegValue::Text(value));
  }

  Result<std::int32_t> UpdateInteger(
      std::string_view name, std::int32_t fallback,
      const std::function<std::int32_t(std::int32_t)>& change) override {
    std::int32_t next = 0;
    auto done = Modify(name, [&](RegDocument& doc) -> Result<bool> {
      std::int32_t old = fallback;
      if (const RegValue* v = doc.Find(key_, name)) {
        if (v->kind != RegValue::Kind::kInteger) return InvalidType(name);
        old = v->integer;
      }
      next = change(old);
      if (doc.Find(key_, name) && next == old) return false;
      doc.Set(key_, name, RegValue::Integer(next));
      return true;
    });
    if (!done) return done.error();
    return next;
  }

 private:
  Result<void> Set(std::string_view name, const RegValue& value) {
    if (name.find('\0') != std::string_view::npos) return FailedToSet(name);
    return Modify(name, [&](RegDocument& doc) -> Result<bool> {
      doc.Set(key_, name, value);
      return true;
    });
  }

  fs::path file_;
  std::string key_;
  SettingsLockWait wait_;
};

std::string KeyName(std::string_view subKey) {
  std::string key = std::string(kRootName) + std::string(kSettingsKeyPath);
  if (!subKey.empty()) key += "\\" + std::string(subKey);
  return key;
}

}  // namespace

Result<fs::path> UserSettingsFile() {
  fs::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
    }
    if (!home || !*home) return Error{"No home folder to keep the settings in"};
    base = fs::path(home) / ".config";
  }
  return base / "Orvena" / "OrvLoader.reg";
}

Result<std::unique_ptr<SettingsStore>> OpenSettingsFile(const fs::path& file,
                                                        std::string_view subKey,
                                                        SettingsLockWait wait) {
  auto store = std::make_unique<RegFileStore>(file, KeyName(subKey), wait);
  if (auto made = store->EnsureKey(); !made) {
    if (made.error().message.starts_with("Failed to set data"))
      return Error{"Cannot create the key " + KeyName(subKey) + " in " + file.string()};
    return made.error();
  }
  return std::unique_ptr<SettingsStore>(std::move(store));
}

Result<std::unique_ptr<SettingsStore>> OpenUserSettings(std::string_view subKey,
                                                        SettingsLockWait wait) {
  auto file = UserSettingsFile();
  if (!file) return file.error();
  return OpenSettingsFile(*file, subKey, wait);
}

}  // namespace orv
