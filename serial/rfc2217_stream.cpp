#include "serial/rfc2217_stream.h"

namespace orv::serial::rfc2217 {
namespace {

constexpr std::uint8_t kNotifyLineStateAnswer =
    static_cast<std::uint8_t>(Command::kNotifyLineState) + kServerOffset;

// The options this client takes part in, on its own side and the server's.
bool Supported(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
}
bool SupportedForServer(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead;
}

}  // namespace

ControlGroup GroupOf(std::uint8_t value) {
  if (value <= 3) return ControlGroup::kFlow;
  if (value <= 6) return ControlGroup::kBreak;
  if (value <= 9) return ControlGroup::kDtr;
  if (value <= 12) return ControlGroup::kRts;
  if (value <= 19) return ControlGroup::kInboundFlow;
  return ControlGroup::kOther;
}

void AppendData(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data) {
  for (std::uint8_t b : data) {
    out.push_back(b);
    if (b == kIac) out.push_back(kIac);
  }
}

void AppendNegotiation(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option) {
  for (std::uint8_t b : {kIac, verb, option}) out.push_back(b);
}

void AppendCommand(std::vector<std::uint8_t>& out, Command command,
                   std::span<const std::uint8_t> value) {
  for (std::uint8_t b : {kIac, kSb, kComPortOption, static_cast<std::uint8_t>(command)})
    out.push_back(b);
  AppendData(out, value);
  out.push_back(kIac);
  out.push_back(kSe);
}

std::array<std::uint8_t, 4> BaudValue(std::uint32_t baud) {
  return {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
          static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
}

std::uint32_t BaudFrom(std::span<const std::uint8_t> value) {
  if (value.size() != 4) return 0;
  return std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 |
         std::uint32_t{value[2]} << 8 | value[3];
}

std::vector<std::uint8_t> OpeningNegotiation() {
  std::vector<std::uint8_t> out;
  AppendNegotiation(out, kWill, kBinary);
  AppendNegotiation(out, kDo, kBinary);
  AppendNegotiation(out, kWill, kSuppressGoAhead);
  AppendNegotiation(out, kDo, kSuppressGoAhead);
  AppendNegotiation(out, kWill, kComPortOption);
  return out;
}

// --- TelnetDecoder ------------------------------------------------------------

TelnetItem TelnetDecoder::Take(std::uint8_t raw) {
  switch (state_) {
    case State::kData:
      if (raw == kIac) {
        state_ = State::kIac;
        return {};
      }
      return {TelnetItem::Kind::kData, raw, 0, {}};
    case State::kIac:
      state_ = State::kData;
      if (raw == kIac) return {TelnetItem::Kind::kData, kIac, 0, {}};
      if (raw >= kWill && raw <= kDont) {
        verb_ = raw;
        state_ = State::kVerb;
      } else if (raw == kSb) {
        state_ = State::kSbOption;
      }
      // Any other command (NOP, GA, a stray SE, ...) means nothing on this line.
      return {};
    case State::kVerb:
      state_ = State::kData;
      return {TelnetItem::Kind::kNegotiation, raw, verb_, {}};
    case State::kSbOption:
      option_ = raw;
      payload_.clear();
      state_ = State::kSbData;
      return {};
    case State::kSbData:
      if (raw == kIac) {
        state_ = State::kSbIac;
      } else if (payload_.size() < kMaxPayload) {
        payload_.push_back(raw);
      }
      return {};
    case State::kSbIac:
      if (raw == kIac) {
        if (payload_.size() < kMaxPayload) payload_.push_back(kIac);
        state_ = State::kSbData;
        return {};
      }
      if (raw == kSe) {
        state_ = State::kData;
        return {TelnetItem::Kind::kSubnegotiation, option_, 0, payload_};
      }
      // A command inside a subnegotiation ends it unfinished; the command
      // itself is taken as if it stood outside.
      state_ = State::kIac;
      return Take(raw);
  }
  return {};
}

// --- ClientReceiver -------------------------------------------------------------

ClientReceiver::ClientReceiver() {
  // What OpeningNegotiation asks for.
  ours_[kBinary] = ours_[kSuppressGoAhead] = ours_[kComPortOption] = OptionState::kWantYes;
  theirs_[kBinary] = theirs_[kSuppressGoAhead] = OptionState::kWantYes;
}

bool ClientReceiver::NegotiationSettled() const {
  return ours_[kBinary] != OptionState::kWantYes && theirs_[kBinary] != OptionState::kWantYes &&
         ours_[kComPortOption] != OptionState::kWantYes;
}

bool ClientReceiver::SessionUsable() const {
  return ours_[kBinary] == OptionState::kYes && theirs_[kBinary] == OptionState::kYes &&
         ours_[kComPortOption] == OptionState::kYes;
}

void ClientReceiver::Take(std::span<const std::uint8_t> raw) {
  for (std::uint8_t b : raw) {
    const TelnetItem item = telnet_.Take(b);
    switch (item.kind) {
      case TelnetItem::Kind::kNone:
        break;
      case TelnetItem::Kind::kData:
        line_.push_back({LineItem::Kind::kByte, item.byte});
        break;
      case TelnetItem::Kind::kNegotiation:
        OnNegotiation(item.verb, item.byte);
        break;
      case TelnetItem::Kind::kSubnegotiation:
        if (item.byte == kComPortOption) OnComPort(item.payload);
        break;
    }
  }
}

// Every request is answered at most once: a request for what is already so,
// or for what was already refused, gets no reply, so two parties can never
// keep answering each other.
void ClientReceiver::OnNegotiation(std::uint8_t verb, std::uint8_t option) {
  const bool asks_us = verb == kDo || verb == kDont;
  OptionState& state = asks_us ? ours_[option] : theirs_[option];
  const bool wants_on = verb == kDo || verb == kWill;
  const bool supported = asks_us ? Supported(option) : SupportedForServer(option);
  const std::uint8_t yes = asks_us ? kWill : kDo;
  const std::uint8_t no = asks_us ? kWont : kDont;

  if (wants_on) {
    switch (state) {
      case OptionState::kYes:
        return;
      case OptionState::kWantYes:
        state = OptionState::kYes;
        return;
      case OptionState::kNo:
      case OptionState::kRefused:
        if (supported) {
          state = OptionState::kYes;
          AppendNegotiation(replies_, yes, option);
        } else if (state == OptionState::kNo) {
          state = OptionState::kRefused;
          AppendNegotiation(replies_, no, option);
        }
        return;
    }
  } else {
    switch (state) {
      case OptionState::kYes:
        state = OptionState::kRefused;
        AppendNegotiation(replies_, no, option);
        return;
      case OptionState::kWantYes:
        state = OptionState::kRefused;
        return;
      case OptionState::kNo:
      case OptionState::kRefused:
        return;
    }
  }
}

void ClientReceiver::OnComPort(std::span<const std::uint8_t> payload) {
  if (payload.empty() || payload[0] < kServerOffset || payload[0] >= kServerOffset + kCommandCount)
    return;  // a request of the server's own, which this client does not take
  const auto value = payload.subspan(1);
  if (payload[0] == kNotifyLineStateAnswer) {
    // The damage takes the place of the byte it hit, as a marked byte does
    // on a local port.
    if (value.empty()) return;
    if (value[0] & kLineBreak) {
      line_.push_back({LineItem::Kind::kBreak, 0});
    } else if (value[0] & kLineErrorMask) {
      line_.push_back({LineItem::Kind::kLineError, 0});
    }
    return;
  }
  answers_.push_back({static_cast<Command>(payload[0] - kServerOffset),
                      std::vector<std::uint8_t>(value.begin(), value.end())});
}

}  // namespace orv::serial::rfc2217
