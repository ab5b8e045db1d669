// TCP connections with POSIX sockets, non-blocking from the start.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "serial/tcp_stream.h"

namespace orv::serial {
namespace {

constexpr Clock::Instant kConnectLook = std::chrono::milliseconds{2};

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;  // a closed connection fails the send, not the process
#else
constexpr int kSendFlags = 0;
#endif

PortStatus Ended(int err) {
  return {PortErrc::kGone, err, std::strerror(err)};
}

class PosixTcpStream final : public TcpStream {
 public:
  explicit PosixTcpStream(int fd) : fd_(fd) {}
  ~PosixTcpStream() override { ::close(fd_); }

  TcpTransfer Send(std::span<const std::uint8_t> bytes) override {
    for (;;) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), kSendFlags);
      if (n >= 0) return {static_cast<std::size_t>(n), {}};
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
      return {0, Ended(errno)};
    }
  }

  TcpTransfer Receive(std::span<std::uint8_t> buffer) override {
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n > 0) return {static_cast<std::size_t>(n), {}};
      if (n == 0) return {0, {PortErrc::kGone, 0, "The server closed the connection"}};
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
      return {0, Ended(errno)};
    }
  }

 private:
  int fd_;
};

// One address: 0 and the descriptor once connected, else the error.
int ConnectOne(const addrinfo& address, Clock& clock, Clock::Instant deadline, int& fd_out) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          address.ai_protocol);
  if (fd < 0) return errno;
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  int err = 0;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    err = errno;
    if (err == EINPROGRESS || err == EINTR) {
      err = ETIMEDOUT;
      pollfd p{fd, POLLOUT, 0};
      do {
        if (::poll(&p, 1, 0) > 0) {
          socklen_t length = sizeof err;
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
          break;
        }
        clock.SleepFor(kConnectLook);
      } while (clock.Now() < deadline);
    }
  }
  if (err != 0) {
    ::close(fd);
    return err;
  }
  fd_out = fd;
  return 0;
}

}  // namespace

TcpConnectResult ConnectTcp(const std::string& host, std::uint16_t port, Clock& clock,
                            Clock::Instant deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int failed = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); failed != 0)
    return {nullptr, {PortErrc::kNotFound, failed, host + ": " + ::gai_strerror(failed)}};

  int err = ETIMEDOUT;
  int fd = -1;
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    err = ConnectOne(*a, clock, deadline, fd);
    if (clock.Now() >= deadline) break;
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    const PortErrc code = err == ECONNREFUSED ? PortErrc::kNotFound : PortErrc::kSystem;
    return {nullptr, {code, err, std::strerror(err)}};
  }
  return {std::make_unique<PosixTcpStream>(fd), {}};
}

}  // namespace orv::serial
