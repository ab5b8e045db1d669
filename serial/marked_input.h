#pragma once
// Received bytes as a POSIX terminal driver delivers them with error marking
// on (termios PARMRK and INPCK, IGNPAR and ISTRIP off): a byte damaged by a
// framing or parity error arrives as 0xFF 0x00 X, a break as 0xFF 0x00 0x00,
// and a real 0xFF doubled as 0xFF 0xFF. This turns them back into the bytes
// and the line errors that the Windows driver reports as EV_ERR.
#include <cstdint>

namespace orv::serial {

struct MarkedItem {
  enum class Kind {
    kNone,       // part of a mark; more bytes are needed
    kByte,       // a byte received without error
    kLineError,  // a byte damaged by a framing or parity error
    kBreak,      // a break, or a 0x00 damaged by a framing error: the
                 // driver marks both alike
  } kind = Kind::kNone;
  std::uint8_t byte = 0;  // the byte, or the damaged byte of a line error
};

class MarkedInput {
 public:
  // One raw byte from the driver.
  MarkedItem Take(std::uint8_t raw);
  // Forgets a mark begun before the receive queue was purged.
  void Reset() { state_ = State::kPlain; }
  bool InMark() const { return state_ != State::kPlain; }

 private:
  enum class State { kPlain, kAfterMark, kAfterMarkZero } state_ = State::kPlain;
};

}  // namespace orv::serial
