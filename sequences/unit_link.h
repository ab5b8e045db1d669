#pragma once
// What every configuration exchange with an attached unit works with, handed
// in by whoever owns it (the main window, the command line, a test), and the
// gate that keeps two exchanges from running at once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>

#include "core/language_library.h"
#include "sequences/run_host.h"
#include "serial/reply_buffer.h"
#include "serial/sercom.h"
#include "serial/serialcomm.h"

namespace orv {

// One per window or command line, shared by every exchange it starts. The
// worker's waits pump the window, so a click can start a second exchange in
// the middle of the first: the two would post into the same hand-shake word
// and each would read the other's reply. While the gate is held every other
// exchange is refused at once. User-interface thread only.
class ExchangeGate {
 public:
  bool busy() const { return busy_; }

 private:
  friend class ExchangeHold;
  bool busy_ = false;
};

// Holds the gate for its lifetime when it was free; held() says whether it was.
class ExchangeHold {
 public:
  explicit ExchangeHold(ExchangeGate& gate) : gate_(gate), held_(!gate.busy_) {
    if (held_) gate_.busy_ = true;
  }
  ~ExchangeHold() {
    if (held_) gate_.busy_ = false;
  }
  ExchangeHold(const ExchangeHold&) = delete;
  ExchangeHold& operator=(const ExchangeHold&) = delete;

  bool held() const { return held_; }

 private:
  ExchangeGate& gate_;
  bool held_;
};

struct UnitLink {
  serial::serialcomm& worker;
  serial::ReplyBuffer& reply;
  const LanguageLibrary& texts;
  RunHost& host;
  ExchangeGate& gate;

  // Texts come in the capacities the window would hold them in.
  std::string Text(int id, std::size_t capacity = 256) const {
    return texts.FetchText(id, capacity);
  }
};

// Called with what an exchange has found so far, just before the operator is
// told of it, so that a window first shows what the message speaks of.
template <class Found>
using BeforeMessage = std::function<void(const Found&)>;

// Which of the port's queues an exchange empties before it sends.
enum class Purge { None, Receive, Both };

// How an exchange waits for its reply: up to `polls` looks, 20 ms apart,
// until `until` holds; with `pump` the window handles its events after every
// look that finds the reply not yet there.
struct ReplyWait {
  int polls = serial::kReplyPolls;
  serial::ReplyTest until;
  bool pump = false;
};

// The one exchange with a unit's resident firmware: empty the queues the
// caller names, clear the reply, send the request as a unit frame and wait.
// True when the test held; the reply stays in the link's buffer.
bool Exchange(UnitLink& link, std::span<const std::uint8_t> request, Purge purge,
              const ReplyWait& wait);
inline bool Exchange(UnitLink& link, std::initializer_list<std::uint8_t> request, Purge purge,
                     const ReplyWait& wait) {
  return Exchange(link, std::span<const std::uint8_t>(request.begin(), request.size()), purge,
                  wait);
}

// The wait's test for the unit's acknowledgement.
serial::ReplyTest Acknowledged();

// The commands that change something in the unit: both queues purged, 50
// polls without pumping for 7 bytes, which must be the acknowledgement.
inline bool AcknowledgedExchange(UnitLink& link, std::span<const std::uint8_t> request) {
  return Exchange(link, request, Purge::Both,
                  {serial::kReplyPolls, serial::ReplyCountIs(serial::kUnitAckLength)}) &&
         serial::UnitAck(link.reply);
}
inline bool AcknowledgedExchange(UnitLink& link, std::initializer_list<std::uint8_t> request) {
  return AcknowledgedExchange(link, std::span<const std::uint8_t>(request.begin(), request.size()));
}

}  // namespace orv
