#include "record/record_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "core/posix/reg_file_store.h"

namespace orv {
namespace {

// How long an append waits for another writer's. A writer stopped in the
// middle of its append must not hold up every later load for good; past
// this the line goes out without the tail check.
constexpr std::chrono::seconds kLockPatience{5};
constexpr std::chrono::milliseconds kLockRetry{2};
// Far beyond any record orvload writes.
constexpr std::size_t kLongestRecord = 1 << 20;

// Another process holds the lock: its time is the wall's, whatever clock
// the command keeps.
bool LockForAppend(int fd) {
  Clock& clock = SteadyClock();
  bool failed = false;
  const bool locked = clock.WaitUntil(
      [&] {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        // No locks on this file system.
        failed = errno != EWOULDBLOCK && errno != EINTR;
        return failed;
      },
      clock.Now() + kLockPatience, kLockRetry);
  return locked && !failed;
}

// A writer killed in the middle of its write (the kernel stops a write
// between pages when the process is killed) leaves the start of a line
// without its newline, and the next line would be glued to it. A tail that
// is a whole record (an editor may have dropped the newline) gets its
// newline; anything else is the start of a record that was never reported
// written, and goes. A tail longer than any record is nobody's line on its
// way: it is only ended. Only the holder of the lock may look: the tail
// could otherwise be another writer's line on its way.
void EndTheLastLine(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return;
  std::string tail;
  char buffer[4096];
  for (off_t to = st.st_size; to > 0;) {
    if (tail.size() > kLongestRecord) {
      (void)!::write(fd, "\n", 1);
      return;
    }
    const off_t from = std::max<off_t>(0, to - static_cast<off_t>(sizeof buffer));
    const auto count = static_cast<std::size_t>(to - from);
    if (::pread(fd, buffer, count, from) != static_cast<ssize_t>(count)) return;  // leave it be
    const std::string_view read(buffer, count);
    const auto newline = read.rfind('\n');
    tail.insert(0, read.substr(newline == std::string_view::npos ? 0 : newline + 1));
    if (newline != std::string_view::npos) break;
    to = from;
  }
  if (tail.empty()) return;
  if (nlohmann::json::accept(tail)) {
    (void)!::write(fd, "\n", 1);
  } else {
    (void)!::ftruncate(fd, st.st_size - static_cast<off_t>(tail.size()));
  }
}

}  // namespace

std::tm LocalTime(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  return local;
}

Result<std::filesystem::path> DefaultRecordFile() {
  auto settings = UserSettingsFile();
  if (!settings) return settings.error();
  return settings->parent_path() / "loads.jsonl";
}

Result<void> AppendRecordLine(const std::filesystem::path& file, std::string_view line) {
  std::error_code ignored;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ignored);
  // Read access for the tail check; a file we may only append to still takes the line.
  bool readable = true;
  int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  }
  if (fd < 0) return Error{"cannot open '" + file.string() + "': " + std::strerror(errno)};
  // Writers take turns (the lock goes with the descriptor, also when its
  // process is killed), so the tail check sees no line on its way.
  if (readable && LockForAppend(fd)) EndTheLastLine(fd);
  // O_APPEND makes the seek to the end and the write one step, so a line
  // written in one call never mixes with another process's.
  ssize_t written;
  do {
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  const int writeErrno = errno;
  ::close(fd);
  if (written != static_cast<ssize_t>(line.size())) {
    return Error{"cannot append to '" + file.string() +
                 "': " + (written < 0 ? std::strerror(writeErrno) : "short write")};
  }
  return {};
}

}  // namespace orv
