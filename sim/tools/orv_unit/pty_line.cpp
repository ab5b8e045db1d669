#include "sim/tools/orv_unit/pty_line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orv::unit_tool {
namespace {

std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::optional<std::uint32_t> Baud(speed_t speed) {
  switch (speed) {
    case B300:
      return 300;
    case B600:
      return 600;
    case B1200:
      return 1200;
    case B2400:
      return 2400;
    case B4800:
      return 4800;
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    case B57600:
      return 57600;
    case B115200:
      return 115200;
    default:
      return std::nullopt;
  }
}

}  // namespace

Result<std::unique_ptr<PtyLine>> PtyLine::Open(const std::filesystem::path& link) {
  std::error_code ec;
  const auto existing = std::filesystem::symlink_status(link, ec);
  if (!ec && std::filesystem::exists(existing) && !std::filesystem::is_symlink(existing))
    return Error{link.string() + " exists and is not a link; it is left alone"};

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return Error{SystemError("posix_openpt")};
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    const auto why = SystemError("grantpt");
    ::close(master);
    return Error{why};
  }
  const std::string terminal = ::ptsname(master);
  const int held = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (held < 0) {
    const auto why = SystemError(terminal);
    ::close(master);
    return Error{why};
  }
  // No echo and no line editing before the host sets the line up itself.
  termios tio{};
  ::tcgetattr(held, &tio);
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  ::cfsetspeed(&tio, B1200);
  ::tcsetattr(held, TCSANOW, &tio);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

  std::filesystem::remove(link, ec);
  std::filesystem::create_symlink(terminal, link, ec);
  if (ec) {
    ::close(held);
    ::close(master);
    return Error{link.string() + ": " + ec.message()};
  }
  return std::unique_ptr<PtyLine>(new PtyLine(master, held, terminal, link));
}

PtyLine::~PtyLine() {
  // The link goes with the terminal, unless someone has pointed it elsewhere.
  std::error_code ec;
  if (std::filesystem::read_symlink(link_, ec) == terminal_) std::filesystem::remove(link_, ec);
  ::close(held_);
  ::close(master_);
}

std::optional<std::uint32_t> PtyLine::Speed() const {
  termios tio{};
  if (::tcgetattr(held_, &tio) != 0) return std::nullopt;
  return Baud(::cfgetospeed(&tio));
}

std::vector<std::uint8_t> PtyLine::Read() {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[512];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      bytes.insert(bytes.end(), buffer, buffer + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return bytes;  // EAGAIN: nothing more now
  }
}

void PtyLine::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
}

}  // namespace orv::unit_tool
