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

// The exchange of the commands that change something in the unit: purge both
// queues, clear the reply, send, and wait up to 50 polls (without pumping)
// for the 7 bytes of the acknowledgement. True on a UnitAck.
bool AcknowledgedExchange(UnitLink& link, std::span<const std::uint8_t> data);
inline bool AcknowledgedExchange(UnitLink& link, std::initializer_list<std::uint8_t> data) {
  return AcknowledgedExchange(link, std::span<const std::uint8_t>(data.begin(), data.size()));
}

}  // namespace orv
