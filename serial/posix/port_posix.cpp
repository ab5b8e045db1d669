// The platform's own ports on Linux and other POSIX systems: a tty device in
// raw mode, reached without blocking so that the worker's 10 ms pass never
// waits on the line.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "serial/character_time.h"
#include "serial/marked_input.h"
#include "serial/port.h"
#include "serial/port_backends.h"
#include "serial/port_names.h"

namespace orv::serial {
namespace {

PortStatus SystemFailure(int err, std::string_view what) {
  PortErrc code = PortErrc::kSystem;
  if (err == EIO || err == ENXIO || err == ENODEV) code = PortErrc::kGone;
  return {code, err, std::string(what) + ": " + std::strerror(err)};
}

bool SpeedFor(std::uint32_t baud, speed_t& speed) {
  switch (baud) {
    case 1200:
      speed = B1200;
      return true;
    case 2400:
      speed = B2400;
      return true;
    case 4800:
      speed = B4800;
      return true;
    case 9600:
      speed = B9600;
      return true;
    case 19200:
      speed = B19200;
      return true;
    case 38400:
      speed = B38400;
      return true;
    case 57600:
      speed = B57600;
      return true;
    case 115200:
      speed = B115200;
      return true;
    default:
      return false;
  }
}

// Owns the descriptor and the settings found at opening; closing puts them
// back. A device found gone has its descriptor closed at once, by whichever
// thread finds it: while it stays open the kernel keeps the device's name,
// and a re-plugged adapter would come back under another one.
class PosixPort final : public Port {
 public:
  PosixPort(int fd, const termios& saved, bool modem_lines, Clock& clock)
      : fd_(fd), saved_(saved), modem_lines_(modem_lines), clock_(clock) {}
  ~PosixPort() override { Close(); }

  PortCapabilities Capabilities() const override { return {modem_lines_, true, true}; }

  PortStatus SetLineSpeed(std::uint32_t baud, bool rts_on) override {
    speed_t speed;
    if (!SpeedFor(baud, speed))
      return {PortErrc::kUnsupported, 0, "Unsupported line speed " + std::to_string(baud)};
    const int fd = fd_.load();
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return SystemFailure(errno, "tcgetattr");
    cfsetspeed(&tio, speed);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return SystemFailure(errno, "tcsetattr");
    baud_.store(baud, std::memory_order_relaxed);
    SetModemLine(ModemLine::kDtr, false);
    return SetModemLine(ModemLine::kRts, rts_on);
  }

  PortStatus SetModemLine(ModemLine line, bool on) override {
    if (!modem_lines_) return {};  // nothing to drive on a pty
    int bits = line == ModemLine::kRts ? TIOCM_RTS : TIOCM_DTR;
    if (ioctl(fd_.load(), on ? TIOCMBIS : TIOCMBIC, &bits) != 0)
      return SystemFailure(errno, on ? "TIOCMBIS" : "TIOCMBIC");
    return {};
  }

  PortStatus StartWrite(std::span<const std::uint8_t> bytes) override {
    pending_ = bytes;
    writing_ = true;
    // The bytes cannot leave faster than the line takes them, behind any
    // still going out.
    const auto now = clock_.Now();
    line_free_ =
        std::max(line_free_, now) +
        static_cast<long>(bytes.size()) * CharacterTime(baud_.load(std::memory_order_relaxed));
    PortStatus failure;
    if (PollWrite(&failure) == WriteState::kFailed) return failure;
    return {};
  }

  WriteState PollWrite(PortStatus* failure) override {
    if (!writing_) return WriteState::kComplete;
    const int fd = fd_.load();
    while (!pending_.empty()) {
      ssize_t n = ::write(fd, pending_.data(), pending_.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return WriteState::kPending;
        writing_ = false;
        pending_ = {};
        const auto status = Checked(SystemFailure(errno, "write"));
        if (failure) *failure = status;
        return WriteState::kFailed;
      }
      pending_ = pending_.subspan(static_cast<std::size_t>(n));
    }
    // Complete only once the bytes are on the line, so that a speed change
    // that follows a write does not catch its tail, and a reply's wait
    // starts when the request has gone. The driver's count covers a UART;
    // the line's own time covers a device that hands the bytes on at once
    // (a pseudo-terminal, some USB adapters' drivers).
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) return WriteState::kPending;
    if (clock_.Now() < line_free_) return WriteState::kPending;
    writing_ = false;
    return WriteState::kComplete;
  }

  PortStatus Purge(PortQueue queue) override {
    if (queue == PortQueue::kReceive) marks_.Reset();
    if (tcflush(fd_.load(), queue == PortQueue::kTransmit ? TCOFLUSH : TCIFLUSH) != 0)
      return SystemFailure(errno, "tcflush");
    return {};
  }

  PortStatus ArmEvents(std::uint32_t mask) override {
    armed_mask_ = mask;
    return {};
  }

  EventPoll PollEvents() override {
    if ((armed_mask_ & kEventRxChar) == 0) return {};
    const int fd = fd_.load();
    if (fd < 0) return {};
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, 0);
    if (n < 0) {
      if (errno == EINTR) return {};
      return {EventPoll::State::kGone, 0, Gone(SystemFailure(errno, "poll"))};
    }
    if (n == 0) return {};
    if (p.revents & POLLNVAL)
      return {EventPoll::State::kGone, 0, {PortErrc::kGone, EBADF, "The port is no longer open"}};
    if (p.revents & (POLLHUP | POLLERR)) {
      // A hung-up line also reads as readable; what is still queued is delivered first.
      int queued = 0;
      if (ioctl(fd, FIONREAD, &queued) == 0 && queued > 0)
        return {EventPoll::State::kFired, kEventRxChar, {}};
      return {EventPoll::State::kGone, 0, Gone({PortErrc::kGone, EIO, "The port has gone away"})};
    }
    if (p.revents & POLLIN) return {EventPoll::State::kFired, kEventRxChar, {}};
    return {};
  }

  PortStatus RearmEvents() override { return {}; }
  void DisarmEvents() override { armed_mask_ = 0; }

  ReadResult ReadByte() override {
    const int fd = fd_.load();
    for (;;) {
      std::uint8_t raw = 0;
      ssize_t n = ::read(fd, &raw, 1);
      if (n == 1) {
        const MarkedItem item = marks_.Take(raw);
        switch (item.kind) {
          case MarkedItem::Kind::kNone:
            continue;  // the rest of the mark is queued with it
          case MarkedItem::Kind::kByte:
            return {ReadResult::State::kByte, item.byte, {}};
          case MarkedItem::Kind::kLineError:
            return {ReadResult::State::kLineError,
                    item.byte,
                    {PortErrc::kSystem, EIO, "Framing or parity error"}};
          case MarkedItem::Kind::kBreak:
            return {ReadResult::State::kLineError, 0, {PortErrc::kSystem, EIO, "Break"}};
        }
      }
      // Without data a non-blocking read fails with EAGAIN; 0 is the end of the line.
      if (n == 0)
        return {ReadResult::State::kGone, 0,
                Gone({PortErrc::kGone, EIO, "The port has gone away"})};
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
      auto status = Checked(SystemFailure(errno, "read"));
      return {
          status.code == PortErrc::kGone ? ReadResult::State::kGone : ReadResult::State::kFailed, 0,
          status};
    }
  }

  PortStatus ClearError() override { return {}; }

  void Close() override {
    const int fd = fd_.exchange(-1);
    if (fd < 0) return;
    tcsetattr(fd, TCSANOW, &saved_);
    ioctl(fd, TIOCNXCL);
    ::close(fd);  // also releases the flock
  }

 private:
  // Lets the device's name go with the device.
  PortStatus Gone(PortStatus status) {
    if (const int fd = fd_.exchange(-1); fd >= 0) ::close(fd);
    return status;
  }
  PortStatus Checked(PortStatus status) {
    return status.code == PortErrc::kGone ? Gone(std::move(status)) : status;
  }

  std::atomic<int> fd_;
  termios saved_;
  bool modem_lines_;
  Clock& clock_;
  std::atomic<std::uint32_t> baud_{kOpenBaud};  // set by the owner's thread, read by the worker's
  Clock::Instant line_free_{0};                 // when the bytes written so far have all left
  std::span<const std::uint8_t> pending_;
  bool writing_ = false;
  std::uint32_t armed_mask_ = 0;
  MarkedInput marks_;
};

// Closes the descriptor on every early return of the opening steps.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

PortOpenResult OpenPosixPort(std::string_view name, Clock& clock) {
  // 1. The name.
  if (name.empty() || name.find('\0') != std::string_view::npos)
    return {nullptr, {PortErrc::kInvalidName, 0, "Invalid port name"}};
  const std::string path(name);

  // 2. Open without becoming its controlling terminal and without waiting for carrier.
  FdGuard fd{::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
  if (fd.fd < 0) {
    int err = errno;
    PortErrc code = err == ENOENT || err == ENXIO || err == ENODEV ? PortErrc::kNotFound
                    : err == EBUSY                                 ? PortErrc::kBusy
                                                                   : PortErrc::kSystem;
    return {nullptr, {code, err, path + ": " + std::strerror(err)}};
  }
  if (!isatty(fd.fd))
    return {nullptr, {PortErrc::kNotSerial, ENOTTY, path + " is not a serial port"}};

  // 3. Held by another program? TIOCEXCL refuses later openers (but not root);
  // the lock covers the programs that take one, root included.
  if (flock(fd.fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    if (err == EWOULDBLOCK) return {nullptr, {PortErrc::kBusy, err, path + " is in use"}};
    return {nullptr, SystemFailure(err, "flock")};
  }
  if (ioctl(fd.fd, TIOCEXCL) != 0) return {nullptr, SystemFailure(errno, "TIOCEXCL")};

  // 4. Save, then apply the fixed line: raw 8N1, no flow control.
  termios saved{};
  if (tcgetattr(fd.fd, &saved) != 0) return {nullptr, SystemFailure(errno, "tcgetattr")};
  termios tio = saved;
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  // Line errors marked in the data (see marked_input.h): a damaged byte or a
  // break would otherwise arrive as an ordinary byte of the reply.
  tio.c_iflag &= ~(IGNPAR | ISTRIP | IGNBRK | BRKINT);
  tio.c_iflag |= INPCK | PARMRK;
  // With VMIN 1 an empty queue fails a non-blocking read with EAGAIN, which
  // leaves a read of 0 bytes to mean a hang-up.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetspeed(&tio, B1200);
  if (tcsetattr(fd.fd, TCSANOW, &tio) != 0) return {nullptr, SystemFailure(errno, "tcsetattr")};

  // 5. Read back: a driver that ignores the speed is no use to a unit.
  termios check{};
  if (tcgetattr(fd.fd, &check) != 0) return {nullptr, SystemFailure(errno, "tcgetattr")};
  if (cfgetospeed(&check) != B1200 || (check.c_cflag & CSIZE) != CS8) {
    tcsetattr(fd.fd, TCSANOW, &saved);
    return {nullptr, {PortErrc::kUnsupported, 0, path + " does not take 1200 baud 8N1"}};
  }

  // 6. DTR and RTS off, where the device has them.
  int lines = 0;
  bool modem_lines = ioctl(fd.fd, TIOCMGET, &lines) == 0;
  auto port = std::make_unique<PosixPort>(fd.release(), saved, modem_lines, clock);
  port->SetModemLine(ModemLine::kDtr, false);
  port->SetModemLine(ModemLine::kRts, false);
  return {std::move(port), {}};
}

}  // namespace

PortOpenResult OpenPlatformPort(std::string_view name, Clock& clock) {
  return OpenPosixPort(name, clock);
}

PortBackend PlatformPortBackend() {
  return {"", "Serial device (termios)",
          [](std::string_view name, Clock& clock) { return OpenPlatformPort(name, clock); }};
}

std::string DefaultPortDeviceName(int number) {
  return "/dev/ttyS" + std::to_string(number - 1);
}

}  // namespace orv::serial
