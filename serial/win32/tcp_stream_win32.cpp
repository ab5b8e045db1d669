// TCP connections with Winsock, non-blocking from the start. Each stream
// holds its own start-up of the library (Winsock counts them).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

#include "serial/tcp_stream.h"
#include "serial/win32/system_text.h"

namespace orv::serial {
namespace {

constexpr Clock::Instant kConnectLook = std::chrono::milliseconds{2};

PortStatus Ended(int err) {
  return {PortErrc::kGone, err, SystemText(static_cast<unsigned long>(err))};
}

// Winsock started for as long as the object lives.
class WinsockUse {
 public:
  WinsockUse() {
    WSADATA data;
    error_ = WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockUse() {
    if (error_ == 0) WSACleanup();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  int error() const { return error_; }

 private:
  int error_;
};

class Win32TcpStream final : public TcpStream {
 public:
  Win32TcpStream(std::unique_ptr<WinsockUse> use, SOCKET socket)
      : use_(std::move(use)), socket_(socket) {}
  ~Win32TcpStream() override { closesocket(socket_); }

  TcpTransfer Send(std::span<const std::uint8_t> bytes) override {
    const int n = ::send(socket_, reinterpret_cast<const char*>(bytes.data()),
                         static_cast<int>(bytes.size()), 0);
    if (n != SOCKET_ERROR) return {static_cast<std::size_t>(n), {}};
    const int err = WSAGetLastError();
    if (err == WSAEWOULDBLOCK) return {};
    return {0, Ended(err)};
  }

  TcpTransfer Receive(std::span<std::uint8_t> buffer) override {
    const int n =
        ::recv(socket_, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0);
    if (n > 0) return {static_cast<std::size_t>(n), {}};
    if (n == 0) return {0, {PortErrc::kGone, 0, "The server closed the connection"}};
    const int err = WSAGetLastError();
    if (err == WSAEWOULDBLOCK) return {};
    return {0, Ended(err)};
  }

 private:
  std::unique_ptr<WinsockUse> use_;  // outlives the socket
  SOCKET socket_;
};

// Whether the socket's connect has ended, and how, without waiting.
bool ConnectEnded(SOCKET s, int& err) {
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  timeval none{0, 0};
  if (::select(0, nullptr, &writable, &failed, &none) <= 0) return false;
  err = 0;
  if (FD_ISSET(s, &failed)) {
    int length = sizeof err;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &length) != 0 ||
        err == 0)
      err = WSAECONNREFUSED;
  }
  return true;
}

int ConnectOne(const addrinfo& address, Clock& clock, Clock::Instant deadline, SOCKET& out) {
  SOCKET s = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
  if (s == INVALID_SOCKET) return WSAGetLastError();
  u_long nonblocking = 1;
  ioctlsocket(s, FIONBIO, &nonblocking);
  const BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  int err = 0;
  if (::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) == SOCKET_ERROR) {
    err = WSAGetLastError();
    if (err == WSAEWOULDBLOCK) {
      err = WSAETIMEDOUT;
      do {
        if (ConnectEnded(s, err)) break;
        clock.SleepFor(kConnectLook);
      } while (clock.Now() < deadline);
    }
  }
  if (err != 0) {
    closesocket(s);
    return err;
  }
  out = s;
  return 0;
}

}  // namespace

TcpConnectResult ConnectTcp(const std::string& host, std::uint16_t port, Clock& clock,
                            Clock::Instant deadline) {
  auto use = std::make_unique<WinsockUse>();
  if (use->error() != 0)
    return {nullptr,
            {PortErrc::kSystem, use->error(),
             "WSAStartup: " + SystemText(static_cast<unsigned long>(use->error()))}};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int failed = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); failed != 0)
    return {nullptr,
            {PortErrc::kNotFound, failed,
             host + ": " + SystemText(static_cast<unsigned long>(failed))}};

  int err = WSAETIMEDOUT;
  SOCKET s = INVALID_SOCKET;
  for (const addrinfo* a = found; a != nullptr && s == INVALID_SOCKET; a = a->ai_next) {
    err = ConnectOne(*a, clock, deadline, s);
    if (clock.Now() >= deadline) break;
  }
  ::freeaddrinfo(found);
  if (s == INVALID_SOCKET) {
    const PortErrc code = err == WSAECONNREFUSED ? PortErrc::kNotFound : PortErrc::kSystem;
    return {nullptr, {code, err, SystemText(static_cast<unsigned long>(err))}};
  }
  return {std::make_unique<Win32TcpStream>(std::move(use), s), {}};
}

}  // namespace orv::serial
