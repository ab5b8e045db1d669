#pragma once
// The `rfc2217://HOST:PORT` port backend: a serial port on another machine,
// shared over the network by a server that speaks RFC 2217 (ser2net, a
// device server). The data and every setting travel in one telnet session;
// each setting waits for the server's answer, and a server that stops
// answering, or a connection that ends, is a port that has gone away.
//
// Modem lines are learned from the server at opening: a server that does not
// answer SET-CONTROL for DTR and RTS has no lines to drive (ser2net on a
// pseudo-terminal), and the port reports none, as a local port without them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "serial/port.h"
#include "serial/port_backends.h"

namespace orv::serial {

inline constexpr std::string_view kRfc2217Prefix = "rfc2217://";

struct NetworkAddress {
  std::string host;  // a name, an IPv4 address, or an IPv6 address without its brackets
  std::uint16_t port = 0;
};

// "rfc2217://HOST:PORT", with an IPv6 address in brackets; nothing when malformed.
std::optional<NetworkAddress> ParseRfc2217Name(std::string_view name);

// How long the port waits on the network. The program keeps the defaults.
struct Rfc2217Timing {
  Clock::Instant connect = std::chrono::seconds{5};  // for the TCP connection
  Clock::Instant answer = std::chrono::seconds{3};   // for each answer the server owes
  // A server answers in the order it was asked: once the commands sent after
  // SET-CONTROL for DTR and RTS are answered, this long more for those two.
  Clock::Instant modem_line_grace = std::chrono::milliseconds{200};
};

PortOpenResult OpenRfc2217Port(std::string_view name, Clock& clock,
                               const Rfc2217Timing& timing = {});

// The backend table entry for the "rfc2217://" prefix.
PortBackend Rfc2217PortBackend();

}  // namespace orv::serial
