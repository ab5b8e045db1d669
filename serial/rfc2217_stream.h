#pragma once
// The byte stream of a serial port reached over the network: a telnet session
// (RFC 854) in BINARY mode both ways (RFC 856), without go-aheads (RFC 858),
// whose COM-PORT-OPTION (RFC 2217) carries the line settings, the modem
// lines, the purges and the line state. Here are the bytes the client sends
// and the decoder of what the server sends back; the port that uses them is
// port_rfc2217.h.
#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace orv::serial::rfc2217 {

// Telnet commands and the options this client speaks.
inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPortOption = 44;

// COM-PORT-OPTION commands as the client sends them; the server answers each
// with the same command plus kServerOffset and the value it has now.
enum class Command : std::uint8_t {
  kSignature = 0,
  kSetBaudRate = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetControl = 5,
  kNotifyLineState = 6,
  kNotifyModemState = 7,
  kFlowControlSuspend = 8,
  kFlowControlResume = 9,
  kSetLineStateMask = 10,
  kSetModemStateMask = 11,
  kPurgeData = 12,
};
inline constexpr std::uint8_t kServerOffset = 100;
inline constexpr int kCommandCount = 13;

// SET-PARITY, SET-STOPSIZE and SET-CONTROL values.
inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kStopBitsOne = 1;
inline constexpr std::uint8_t kNoFlowControl = 1;
inline constexpr std::uint8_t kDtrOn = 8;
inline constexpr std::uint8_t kDtrOff = 9;
inline constexpr std::uint8_t kRtsOn = 11;
inline constexpr std::uint8_t kRtsOff = 12;
// PURGE-DATA values: the server's queues, seen from the server.
inline constexpr std::uint8_t kPurgeServerReceive = 1;   // what came from the line
inline constexpr std::uint8_t kPurgeServerTransmit = 2;  // what goes to the line

// NOTIFY-LINESTATE bits that say the data is damaged, and the mask asked for.
inline constexpr std::uint8_t kLineBreak = 16;
inline constexpr std::uint8_t kLineFraming = 8;
inline constexpr std::uint8_t kLineParity = 4;
inline constexpr std::uint8_t kLineOverrun = 2;
inline constexpr std::uint8_t kLineErrorMask =
    kLineBreak | kLineFraming | kLineParity | kLineOverrun;

// Which setting a SET-CONTROL value or its answer belongs to: the answers to
// DTR, RTS and flow-control commands share one code and differ in value.
enum class ControlGroup : std::uint8_t { kFlow, kBreak, kDtr, kRts, kInboundFlow, kOther };
ControlGroup GroupOf(std::uint8_t control_value);

// --- What the client sends -------------------------------------------------

// Data for the line, each 0xFF doubled.
void AppendData(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data);
// IAC verb option.
void AppendNegotiation(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option);
// IAC SB COM-PORT-OPTION command value IAC SE, the value escaped.
void AppendCommand(std::vector<std::uint8_t>& out, Command command,
                   std::span<const std::uint8_t> value);
// SET-BAUDRATE's value: four bytes, most significant first; 0 asks for the present rate.
std::array<std::uint8_t, 4> BaudValue(std::uint32_t baud);
// The rate in an answer to SET-BAUDRATE; 0 when the value is not four bytes.
std::uint32_t BaudFrom(std::span<const std::uint8_t> value);

// The client's opening: BINARY and SUPPRESS-GO-AHEAD both ways, and it will
// speak COM-PORT-OPTION.
std::vector<std::uint8_t> OpeningNegotiation();

// --- The telnet layer of what the server sends --------------------------------

struct TelnetItem {
  enum class Kind { kNone, kData, kNegotiation, kSubnegotiation } kind = Kind::kNone;
  std::uint8_t byte = 0;  // the data byte, or the option negotiated or subnegotiated
  std::uint8_t verb = 0;  // WILL, WONT, DO or DONT
  // The subnegotiation's bytes after the option, unescaped; valid until the next Take.
  std::span<const std::uint8_t> payload;
};

class TelnetDecoder {
 public:
  // Longer subnegotiations keep their first kMaxPayload bytes.
  static constexpr std::size_t kMaxPayload = 64;

  TelnetItem Take(std::uint8_t raw);

 private:
  enum class State { kData, kIac, kVerb, kSbOption, kSbData, kSbIac } state_ = State::kData;
  std::uint8_t verb_ = 0;
  std::uint8_t option_ = 0;
  std::vector<std::uint8_t> payload_;
};

// --- The client's receive path -------------------------------------------------

// A byte from the line, or the damage the server reported in its place.
struct LineItem {
  enum class Kind { kByte, kLineError, kBreak } kind = Kind::kByte;
  std::uint8_t byte = 0;
};

struct Answer {
  Command command = Command::kSignature;
  std::vector<std::uint8_t> value;
};

// The state of one option for one side (the client's own, or the server's),
// kept so that every request is answered once and no answer starts a loop.
enum class OptionState : std::uint8_t { kNo, kWantYes, kYes, kRefused };

// Turns what the server sends into the line's bytes (with the line errors
// the server reports), the answers to COM-PORT-OPTION commands, and the
// client's replies to the server's negotiation. Everything it makes waits
// in its queues until the caller takes it.
class ClientReceiver {
 public:
  ClientReceiver();

  void Take(std::span<const std::uint8_t> raw);

  std::deque<LineItem>& line() { return line_; }
  std::deque<Answer>& answers() { return answers_; }
  // Replies to the server's negotiation, to be sent in order.
  std::vector<std::uint8_t>& replies() { return replies_; }

  // The client's options as the server has left them, and the server's.
  OptionState Ours(std::uint8_t option) const { return ours_[option]; }
  OptionState Theirs(std::uint8_t option) const { return theirs_[option]; }
  // Every option the opening asked for has been answered, one way or another.
  bool NegotiationSettled() const;
  // BINARY both ways and COM-PORT-OPTION agreed.
  bool SessionUsable() const;

 private:
  void OnNegotiation(std::uint8_t verb, std::uint8_t option);
  void OnComPort(std::span<const std::uint8_t> payload);

  TelnetDecoder telnet_;
  std::array<OptionState, 256> ours_{};
  std::array<OptionState, 256> theirs_{};
  std::deque<LineItem> line_;
  std::deque<Answer> answers_;
  std::vector<std::uint8_t> replies_;
};

}  // namespace orv::serial::rfc2217
