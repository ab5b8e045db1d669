#pragma once
// A small RFC 2217 server on the loopback address for the network port's
// tests: it records everything the client sends, answers each COM-PORT
// command as its policy says (a server with modem lines, ser2net on a
// pseudo-terminal that leaves SET-CONTROL unanswered, one that never
// answers SET-BAUDRATE, ...), and can put a line behind the session (a
// simulated unit) through its hooks. One connection at a time; a new one
// is taken once the last has ended. Runs on a thread of its own, on the
// wall clock; POSIX sockets or Winsock.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "serial/rfc2217_stream.h"

namespace orv::testing {

namespace net {
#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket kNoSocket = INVALID_SOCKET;
inline void CloseSocket(Socket s) {
  closesocket(s);
}
inline void MakeNonBlocking(Socket s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}
inline bool WouldBlock() {
  return WSAGetLastError() == WSAEWOULDBLOCK;
}
struct Startup {
  Startup() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Startup() { WSACleanup(); }
};
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
inline void CloseSocket(Socket s) {
  ::close(s);
}
inline void MakeNonBlocking(Socket s) {
  ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
}
inline bool WouldBlock() {
  return errno == EAGAIN || errno == EWOULDBLOCK;
}
struct Startup {};
#endif
}  // namespace net

// How the server behaves; the default is a server with modem lines that
// answers everything.
struct ServerPolicy {
  bool negotiate = true;           // false: takes the connection and never says a word
  bool offer_com_port = true;      // false: refuses COM-PORT-OPTION
  bool answer_modem_lines = true;  // false: SET-CONTROL for DTR and RTS stays unanswered
  std::set<serial::rfc2217::Command> never_answered;  // left unanswered, whatever their value
  std::uint32_t baud_instead = 0;  // not 0: every new rate is answered with this one
};

class Rfc2217TestServer {
 public:
  using Policy = ServerPolicy;
  using Command = serial::rfc2217::Command;
  using Clock = std::chrono::steady_clock;

  // One thing the client sent: a COM-PORT command or a byte for the line.
  struct Record {
    Clock::time_point time;
    bool is_command = false;
    Command command = Command::kSignature;
    std::vector<std::uint8_t> value;  // the command's value
    std::uint8_t data = 0;            // the line byte
  };

  // Hooks, run on the server's thread: a line byte arrived, a command was
  // taken (before its answer), and, every pass, the line's bytes for the client.
  std::function<void(std::uint8_t)> on_data;
  std::function<void(Command, std::span<const std::uint8_t>)> on_command;
  std::function<std::vector<std::uint8_t>()> line_output;

  explicit Rfc2217TestServer(Policy policy = Policy()) : policy_(std::move(policy)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    net::MakeNonBlocking(listener_);
  }
  // Starts serving; the hooks must be set by then.
  void Start() {
    thread_ = std::thread([this] { Serve(); });
  }
  ~Rfc2217TestServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (client_ != net::kNoSocket) net::CloseSocket(client_);
    net::CloseSocket(listener_);
  }
  Rfc2217TestServer(const Rfc2217TestServer&) = delete;
  Rfc2217TestServer& operator=(const Rfc2217TestServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string name() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

  std::vector<Record> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  // The COM-PORT commands received, with the value of each.
  std::vector<std::pair<Command, std::vector<std::uint8_t>>> commands() const {
    std::vector<std::pair<Command, std::vector<std::uint8_t>>> out;
    for (const auto& r : records())
      if (r.is_command) out.emplace_back(r.command, r.value);
    return out;
  }
  std::vector<std::uint8_t> line_bytes() const {
    std::vector<std::uint8_t> out;
    for (const auto& r : records())
      if (!r.is_command) out.push_back(r.data);
    return out;
  }
  // Every byte exactly as it came over the connection.
  std::vector<std::uint8_t> raw() const {
    std::lock_guard lock(mutex_);
    return raw_;
  }
  int connections() const { return connections_.load(); }
  std::uint32_t baud() const { return baud_.load(); }

  // Bytes for the client exactly as given (already escaped), sent in the next pass.
  void SendRaw(std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    to_send_.insert(to_send_.end(), bytes.begin(), bytes.end());
  }
  void SetPolicy(Policy policy) {
    std::lock_guard lock(mutex_);
    policy_ = std::move(policy);
  }
  // Ends the present connection, as a server that goes away does.
  void Drop() { drop_ = true; }

 private:
  void Serve() {
    while (!stop_) {
      if (client_ == net::kNoSocket) Accept();
      if (client_ != net::kNoSocket) Pass();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void Accept() {
    const net::Socket s = ::accept(listener_, nullptr, nullptr);
    if (s == net::kNoSocket) return;
    net::MakeNonBlocking(s);
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    client_ = s;
    decoder_ = {};
    baud_ = 9600;
    ++connections_;
    std::lock_guard lock(mutex_);
    if (!policy_.negotiate) return;
    using namespace serial::rfc2217;
    std::vector<std::uint8_t> hello;
    AppendNegotiation(hello, kWill, kBinary);
    AppendNegotiation(hello, kDo, kBinary);
    AppendNegotiation(hello, kWill, kSuppressGoAhead);
    AppendNegotiation(hello, policy_.offer_com_port ? kDo : kDont, kComPortOption);
    to_send_.insert(to_send_.begin(), hello.begin(), hello.end());
  }

  void Pass() {
    std::uint8_t buffer[1024];
    for (;;) {
      const auto n = ::recv(client_, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
      if (n == 0 || (n < 0 && !net::WouldBlock())) return EndConnection();
      if (n < 0) break;
      for (long i = 0; i < static_cast<long>(n); ++i) Take(buffer[i]);
    }
    if (line_output) {
      const auto line = line_output();
      std::vector<std::uint8_t> escaped;
      serial::rfc2217::AppendData(escaped, line);
      std::lock_guard lock(mutex_);
      to_send_.insert(to_send_.end(), escaped.begin(), escaped.end());
    }
    std::vector<std::uint8_t> out;
    {
      std::lock_guard lock(mutex_);
      out.swap(to_send_);
    }
    std::size_t sent = 0;
    while (sent < out.size()) {
      const auto n = ::send(client_, reinterpret_cast<const char*>(out.data() + sent),
                            static_cast<int>(out.size() - sent), 0);
      if (n <= 0) {
        if (n < 0 && net::WouldBlock()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        return EndConnection();
      }
      sent += static_cast<std::size_t>(n);
    }
    if (drop_.exchange(false)) EndConnection();
  }

  void EndConnection() {
    net::CloseSocket(client_);
    client_ = net::kNoSocket;
  }

  void Take(std::uint8_t raw) {
    using namespace serial::rfc2217;
    {
      std::lock_guard lock(mutex_);
      raw_.push_back(raw);
    }
    const TelnetItem item = decoder_.Take(raw);
    if (item.kind == TelnetItem::Kind::kData) {
      {
        std::lock_guard lock(mutex_);
        records_.push_back({Clock::now(), false, Command::kSignature, {}, item.byte});
      }
      if (on_data) on_data(item.byte);
      return;
    }
    if (item.kind != TelnetItem::Kind::kSubnegotiation || item.byte != kComPortOption ||
        item.payload.empty() || item.payload[0] >= kCommandCount)
      return;
    const auto command = static_cast<Command>(item.payload[0]);
    std::vector<std::uint8_t> value(item.payload.begin() + 1, item.payload.end());
    if (on_command) on_command(command, value);
    std::lock_guard lock(mutex_);
    records_.push_back({Clock::now(), true, command, value, 0});
    if (policy_.never_answered.contains(command)) return;
    std::vector<std::uint8_t> answer = value;
    if (command == Command::kSetBaudRate) {
      const std::uint32_t asked = BaudFrom(value);
      if (asked != 0) baud_ = policy_.baud_instead ? policy_.baud_instead : asked;
      const auto now = BaudValue(baud_);
      answer.assign(now.begin(), now.end());
    }
    if (command == Command::kSetControl && !value.empty()) {
      const auto group = GroupOf(value[0]);
      if ((group == ControlGroup::kDtr || group == ControlGroup::kRts) &&
          !policy_.answer_modem_lines)
        return;
    }
    std::vector<std::uint8_t> reply{kIac, kSb, kComPortOption,
                                    static_cast<std::uint8_t>(item.payload[0] + kServerOffset)};
    AppendData(reply, answer);
    reply.insert(reply.end(), {kIac, kSe});
    to_send_.insert(to_send_.end(), reply.begin(), reply.end());
  }

  net::Startup startup_;
  Policy policy_;
  net::Socket listener_ = net::kNoSocket;
  net::Socket client_ = net::kNoSocket;  // the server's thread only
  std::uint16_t port_ = 0;
  serial::rfc2217::TelnetDecoder decoder_;

  mutable std::mutex mutex_;
  std::vector<Record> records_;
  std::vector<std::uint8_t> raw_;
  std::vector<std::uint8_t> to_send_;
  std::atomic<std::uint32_t> baud_{9600};
  std::atomic<int> connections_{0};
  std::atomic<bool> drop_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace orv::testing
