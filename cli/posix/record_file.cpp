#include "cli/record_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/posix/reg_file_store.h"

namespace orv::cli {

Result<std::filesystem::path> DefaultRecordFile() {
  auto settings = UserSettingsFile();
  if (!settings) return settings.error();
  return settings->parent_path() / "loads.jsonl";
}

Result<void> AppendRecordLine(const std::filesystem::path& file, std::string_view line) {
  std::error_code ignored;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ignored);
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Error{"cannot open '" + file.string() + "': " + std::strerror(errno)};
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

}  // namespace orv::cli
