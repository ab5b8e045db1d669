#include "sim/resident_firmware.h"

#include <algorithm>

namespace orv::sim {
namespace {

constexpr std::uint8_t kStart = 0x01;
constexpr std::uint8_t kAckStatus = 0x02;
constexpr std::uint8_t kRefusedStatus = 0x03;
constexpr std::size_t kFrameOverhead = 6;
constexpr std::size_t kBlockBytes = 16;
constexpr std::uint16_t kTransferStart = 0xFFFF;
constexpr std::uint16_t kTransferVerify = 0xFFFE;

enum Command : std::uint8_t {
  kWriteSerialNumber = 0x00,
  kIdentify = 0x05,
  kWriteFirmwareBlock = 0x0A,
  kResetParameters = 0x24,
  kUnlockCentral = 0x25,
  kReadDataChannel = 0x53,
  kWriteDataChannel = 0x54,
};

const std::vector<std::uint8_t> kNoReply;

}  // namespace

std::vector<std::uint8_t> ResidentFirmware::Frame(std::uint32_t address,
                                                  const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> frame;
  frame.reserve(data.size() + kFrameOverhead);
  frame.push_back(kStart);
  frame.push_back(static_cast<std::uint8_t>(data.size() + kFrameOverhead));
  frame.push_back(static_cast<std::uint8_t>(address >> 16));
  frame.push_back(static_cast<std::uint8_t>(address >> 8));
  frame.push_back(static_cast<std::uint8_t>(address));
  for (std::uint8_t b : data) frame.push_back(b);
  std::uint8_t sum = 0;
  for (std::uint8_t b : frame) sum = static_cast<std::uint8_t>(sum + b);
  frame.push_back(static_cast<std::uint8_t>(~sum));
  return frame;
}

void ResidentFirmware::Start(const std::vector<std::uint8_t>* eeprom, std::uint32_t eeprom_base) {
  eeprom_ = eeprom;
  eeprom_base_ = eeprom_base;
  frame_.clear();
  transfer_open_ = false;
  if (!eeprom) {
    running_ = false;
  } else if (self_check_) {
    running_ = RunnableFirmwareVersion(kind_, *eeprom, eeprom_base).has_value();
  } else {
    running_ = EntryPointIntact(*eeprom, eeprom_base);
  }
}

std::uint16_t ResidentFirmware::OwnVersion() const {
  std::size_t at = kVersionAddress - eeprom_base_;
  return static_cast<std::uint16_t>((*eeprom_)[at] << 8 | (*eeprom_)[at + 1]);
}

std::uint16_t ResidentFirmware::HeldDelegateVersion() const {
  const auto& held = settings_.delegate_image;
  constexpr std::size_t kFromTop = 0x10000 - kVersionAddress;  // the image ends at $FFFF
  if (held.size() < kFromTop) return 0;
  std::size_t at = held.size() - kFromTop;
  return static_cast<std::uint16_t>(held[at] << 8 | held[at + 1]);
}

std::vector<std::uint8_t> ResidentFirmware::OnByte(std::uint8_t byte, SimTime now) {
  if (!running_) return kNoReply;
  if (!frame_.empty() && now - last_byte_ > kFrameGap) frame_.clear();
  last_byte_ = now;
  if (frame_.empty() && byte != kStart) return kNoReply;
  frame_.push_back(byte);
  if (frame_.size() < 2) return kNoReply;
  std::size_t length = frame_[1];
  if (length <= kFrameOverhead) {
    frame_.clear();
    return kNoReply;
  }
  if (frame_.size() < length) return kNoReply;
  std::uint8_t sum = 0;
  for (std::uint8_t b : frame_) sum = static_cast<std::uint8_t>(sum + b);
  std::vector<std::uint8_t> data(frame_.begin() + 5, frame_.end() - 1);
  frame_.clear();
  if (static_cast<std::uint8_t>(sum + 1) != 0) return kNoReply;
  return Handle(data);
}

std::vector<std::uint8_t> ResidentFirmware::Handle(const std::vector<std::uint8_t>& data) {
  const std::vector<std::uint8_t> ack = Frame(0, {kAckStatus});
  const bool central = kind_ == UnitKind::kCentral;
  switch (data[0]) {
    case kWriteSerialNumber:
      if (data.size() != 4) return kNoReply;
      if (refuse_serial_) return Frame(0, {kRefusedStatus});
      settings_.serial_number = static_cast<std::uint32_t>(data[1] << 16 | data[2] << 8 | data[3]);
      return ack;
    case kIdentify: {
      if (data.size() != 1) return kNoReply;
      std::uint16_t version = OwnVersion();
      std::uint16_t held = central ? HeldDelegateVersion() : 0;
      std::vector<std::uint8_t> reply{kIdentify,
                                      static_cast<std::uint8_t>(version >> 8),
                                      static_cast<std::uint8_t>(version & 0xFF),
                                      static_cast<std::uint8_t>(kind_),
                                      0,
                                      static_cast<std::uint8_t>(held >> 8),
                                      static_cast<std::uint8_t>(held & 0xFF),
                                      0,
                                      0,
                                      0};
      int length = settings_.identify_length;
      if (length != 11 && length != 13) length = 16;
      reply.resize(static_cast<std::size_t>(length) - kFrameOverhead);
      return Frame(settings_.serial_number & 0xFFFFFF, reply);
    }
    case kResetParameters:
      ++settings_.parameter_resets;
      settings_.data_channel = 0;
      // A central unit also deletes the delegate firmware it holds.
      if (central) settings_.delegate_image.clear();
      return ack;
    case kUnlockCentral:
      if (!central) return kNoReply;
      settings_.unlocked = true;
      return ack;
    case kReadDataChannel:
      if (!central) return kNoReply;
      return Frame(0, {kReadDataChannel, settings_.data_channel});
    case kWriteDataChannel:
      if (!central || data.size() != 2 || data[1] > 1) return kNoReply;
      settings_.data_channel = data[1];
      return ack;
    case kWriteFirmwareBlock:
      if (!central || data.size() != 3 + kBlockBytes) return kNoReply;
      return FirmwareBlock(data);
    default:
      return kNoReply;
  }
}

std::vector<std::uint8_t> ResidentFirmware::FirmwareBlock(const std::vector<std::uint8_t>& data) {
  std::uint16_t offset = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
  auto model = DelegateModelFor(OwnVersion());
  if (!model) return kNoReply;
  const std::size_t image_bytes = *model + 2;  // content and CheckWord
  const std::size_t blocks = (image_bytes + kBlockBytes - 1) / kBlockBytes;
  if (offset == kTransferStart) {
    transfer_open_ = true;
    incoming_.assign(blocks * kBlockBytes, 0xFF);
    blocks_seen_.assign(blocks, false);
    return Frame(0, {kAckStatus});
  }
  if (!transfer_open_) return kNoReply;
  if (offset == kTransferVerify) {
    transfer_open_ = false;
    if (!std::all_of(blocks_seen_.begin(), blocks_seen_.end(), [](bool b) { return b; }))
      return kNoReply;
    std::uint16_t sum = WordSum(incoming_.data(), *model);
    std::uint16_t check =
        static_cast<std::uint16_t>(incoming_[*model] << 8 | incoming_[*model + 1]);
    if (static_cast<std::uint16_t>(sum + check + 1) != 0) return kNoReply;
    settings_.delegate_image.assign(incoming_.begin(), incoming_.begin() + *model);
    return Frame(0, {kAckStatus});
  }
  if (offset % kBlockBytes != 0 || offset / kBlockBytes >= blocks) return kNoReply;
  std::copy(data.begin() + 3, data.end(), incoming_.begin() + offset);
  blocks_seen_[offset / kBlockBytes] = true;
  return Frame(0, {kAckStatus});
}

}  // namespace orv::sim
