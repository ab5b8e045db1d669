#pragma once
// The unit frame, spoken with a unit's resident firmware:
//   01, length (whole frame), address (24 bits, MSB first), data, check
// where the check byte is the bitwise NOT of the 8-bit sum of the bytes
// before it, and the first data byte is the command or the reply's status.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

#include "serial/reply_buffer.h"
#include "serial/serialcomm.h"

namespace orv::serial {

inline constexpr std::uint8_t kFrameStart = 0x01;
inline constexpr std::size_t kFrameOverhead = 6;  // start, length, address, check
inline constexpr std::size_t kMaxFrameData = 249;
inline constexpr std::size_t kMaxFrameLength = kMaxFrameData + kFrameOverhead;
inline constexpr std::size_t kReplyDataArea = 16;  // data bytes every caller makes room for

// The commands the program sends; every request carries address 0.
namespace UnitCommand {
inline constexpr std::uint8_t WriteSerialNumber = 0x00;   // + serial number, 3 bytes MSB first
inline constexpr std::uint8_t Identify = 0x05;            // reply 11, 13 or 16 bytes
inline constexpr std::uint8_t WriteFirmwareBlock = 0x0A;  // + block offset (2) + 16 bytes
inline constexpr std::uint8_t ResetParameters = 0x24;
inline constexpr std::uint8_t UnlockCentral = 0x25;
inline constexpr std::uint8_t ReadDataChannel = 0x53;   // reply 8 bytes, data byte 1 the channel
inline constexpr std::uint8_t WriteDataChannel = 0x54;  // + channel index
}  // namespace UnitCommand

inline constexpr std::uint16_t kFirmwareBlockStartOffset = 0xFFFF;
inline constexpr std::uint16_t kFirmwareBlockVerifyOffset = 0xFFFE;
inline constexpr std::size_t kFirmwareBlockBytes = 16;

inline constexpr std::uint16_t kUnitAckLength = 7;
inline constexpr std::uint8_t kUnitAckStatus = 0x02;
inline constexpr std::uint16_t kReadDataChannelReplyLength = 8;
inline constexpr std::array<std::uint16_t, 3> kIdentifyReplyLengths{11, 13, 16};

// WriteSerialNumber's request data: the command, then the number's low 24
// bits, high byte first.
inline std::array<std::uint8_t, 4> WriteSerialNumberRequest(std::uint32_t number) {
  return {UnitCommand::WriteSerialNumber, static_cast<std::uint8_t>(number >> 16),
          static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)};
}

// A reply gets 50 polls of 20 ms, about one second, unless an exchange says otherwise.
inline constexpr std::chrono::milliseconds kReplyPollInterval{20};
inline constexpr int kReplyPolls = 50;

struct EncodedFrame {
  std::array<std::uint8_t, kMaxFrameLength> bytes{};
  std::size_t size = 0;  // 0 when the data did not fit
  std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
};

// More than 249 data bytes give an empty frame.
EncodedFrame EncodeUnitFrame(std::span<const std::uint8_t> data);

// One SendBytes of the whole frame, pumping, without time-out. False also
// when the data do not fit a frame.
bool SendUnitFrame(serialcomm& worker, std::span<const std::uint8_t> data);
bool SendUnitFrame(serialcomm& worker, std::initializer_list<std::uint8_t> data);

// Reads the frame at the start of received. A start byte other than 0x01, a
// length byte below 6, one beyond the bytes received, or one whose data would
// not fit data rejects the frame before anything is copied. A frame that
// fits but whose check byte is wrong still delivers its address and data,
// and the result is false. data_length, when given, receives length - 6.
bool DecodeUnitFrame(std::span<const std::uint8_t> received, std::uint32_t& address,
                     std::span<std::uint8_t> data, std::size_t* data_length = nullptr);

using ReplyTest = std::function<bool(const ReplyBuffer&)>;

// Sleeps 20 ms, pumps when a pump is given, tests; up to polls times.
// True as soon as the test holds.
bool WaitForReply(Clock& clock, const ReplyBuffer& reply, int polls, const ReplyTest& test,
                  const MessagePump& pump = {});

ReplyTest ReplyCountIs(std::uint16_t count);
// For a reply that may have several lengths (Identify). See the definition
// for why it also looks at the frame's own length byte.
ReplyTest ReplyFrameComplete(std::vector<std::uint16_t> accepted_lengths);

// Exactly 7 bytes with 0x02 at offset 5; nothing else of the frame is examined.
bool UnitAck(const ReplyBuffer& reply);
bool UnitAck(std::span<const std::uint8_t> reply);

}  // namespace orv::serial
