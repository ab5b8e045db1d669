#include "serial/marked_input.h"

namespace orv::serial {

namespace {
constexpr std::uint8_t kMark = 0xFF;
}

MarkedItem MarkedInput::Take(std::uint8_t raw) {
  switch (state_) {
    case State::kPlain:
      if (raw == kMark) {
        state_ = State::kAfterMark;
        return {};
      }
      return {MarkedItem::Kind::kByte, raw};
    case State::kAfterMark:
      if (raw == kMark) {
        state_ = State::kPlain;
        return {MarkedItem::Kind::kByte, kMark};
      }
      if (raw == 0x00) {
        state_ = State::kAfterMarkZero;
        return {};
      }
      // The driver never sends this; whatever it was, the data cannot be trusted.
      state_ = State::kPlain;
      return {MarkedItem::Kind::kLineError, raw};
    case State::kAfterMarkZero:
      state_ = State::kPlain;
      if (raw == 0x00) return {MarkedItem::Kind::kBreak, 0};
      return {MarkedItem::Kind::kLineError, raw};
  }
  return {};
}

}  // namespace orv::serial
