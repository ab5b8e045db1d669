#pragma once
// A TCP connection reached without blocking, for a port whose far end is a
// server on the network. The platform's sockets (posix/ or win32/) fill it.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "clock/clock.h"
#include "serial/port.h"

namespace orv::serial {

struct TcpTransfer {
  std::size_t count = 0;  // bytes sent or received; 0 when the connection has none now
  PortStatus status;      // kGone once the connection has ended, with the system's reason
};

class TcpStream {
 public:
  virtual ~TcpStream() = default;
  // As many of the bytes as the connection takes now.
  virtual TcpTransfer Send(std::span<const std::uint8_t> bytes) = 0;
  // Whatever has arrived, up to the buffer's size.
  virtual TcpTransfer Receive(std::span<std::uint8_t> buffer) = 0;
};

struct TcpConnectResult {
  std::unique_ptr<TcpStream> stream;  // none when status is not ok
  PortStatus status;
};

// Connects to the host (a name, or an address) with small segments sent at
// once (TCP_NODELAY), trying each of its addresses in turn and looking on
// the clock until the deadline.
TcpConnectResult ConnectTcp(const std::string& host, std::uint16_t port, Clock& clock,
                            Clock::Instant deadline);

}  // namespace orv::serial
