#pragma once
// A pseudo-terminal pair: the port under test opens the slave by name, the
// test plays the far end on the master.
//
// The kernel hands the bytes written at one end to the other a moment after
// the write has returned, on a thread of its own. Send therefore returns only
// once the slave can read what was written, and Receive waits for the bytes
// it is asked for: a test never guesses how long the kernel takes. On the
// virtual clock, where time jumps ahead whenever every thread taking part
// waits, that is what keeps bytes from being still on their way while time
// runs on (see settled_pty_port.h for the other direction).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace orv::serial::testing {

// The kernel hands bytes over in microseconds; the limit only turns bytes
// that never come into a failure instead of a hang, so it is far beyond
// anything a loaded machine needs.
inline constexpr std::chrono::seconds kDeliveryLimit{10};

class PtyPair {
 public:
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_name_ = ptsname(master_);
    termios tio{};
    tcgetattr(master_, &tio);
    cfmakeraw(&tio);
    tcsetattr(master_, TCSANOW, &tio);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Only looks at the slave's input queue. Opened before the port under
    // test, which refuses later openers; it reads nothing.
    observer_ = ::open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  ~PtyPair() {
    CloseMaster();
    if (observer_ >= 0) ::close(observer_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0 && observer_ >= 0 && !slave_name_.empty(); }
  const std::string& slave_name() const { return slave_name_; }
  int master() const { return master_; }

  // The far end goes away: the slave's side is hung up at once and its name
  // is gone, as an unplugged adapter's is. The observer stays open until the
  // pair goes: while any slave descriptor is open the kernel keeps the
  // pair's number, so a pair that a test beside makes cannot take the name
  // and be opened by a port that should find nothing.
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // Writes at the master; true once the slave can read every byte.
  bool Send(const std::vector<std::uint8_t>& bytes) {
    const int before = SlaveQueued();
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      return false;
    const int expected = before + QueuedLength(bytes);
    return Settle([&] { return SlaveQueued() >= expected; });
  }

  // Reads until count bytes have come or the limit has passed.
  std::vector<std::uint8_t> Receive(std::size_t count,
                                    std::chrono::milliseconds limit = kDeliveryLimit) {
    std::vector<std::uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      std::uint8_t buf[256];
      const ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - got.size()));
      if (n > 0) got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

  // Bytes waiting to be read at each end (-1 once the master is closed).
  int MasterQueued() const { return Queued(master_); }
  int SlaveQueued() const { return Queued(observer_); }

  // Waits in real time until `arrived` holds; false after kDeliveryLimit.
  template <typename Condition>
  static bool Settle(Condition arrived) {
    const auto end = std::chrono::steady_clock::now() + kDeliveryLimit;
    while (!arrived()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }

  // The speed the slave's side was set to (a pty pair shares its settings).
  speed_t Speed() const {
    termios tio{};
    tcgetattr(master_, &tio);
    return cfgetospeed(&tio);
  }

 private:
  static int Queued(int fd) {
    int queued = -1;
    if (fd < 0 || ::ioctl(fd, FIONREAD, &queued) != 0) return -1;
    return queued;
  }

  // What the bytes take up in the slave's queue: a port that marks line
  // errors (PARMRK) has the kernel double every 0xFF.
  int QueuedLength(const std::vector<std::uint8_t>& bytes) const {
    termios tio{};
    tcgetattr(master_, &tio);
    const bool doubled = (tio.c_iflag & PARMRK) && !(tio.c_iflag & ISTRIP);
    const auto marks = doubled ? std::count(bytes.begin(), bytes.end(), 0xFF) : 0;
    return static_cast<int>(bytes.size() + marks);
  }

  int master_ = -1;
  int observer_ = -1;
  std::string slave_name_;
};

}  // namespace orv::serial::testing
