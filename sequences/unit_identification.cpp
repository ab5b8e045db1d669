#include "sequences/unit_identification.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "core/text_format.h"
#include "sequences/text_ids.h"
#include "serial/sercom.h"

namespace orv {
namespace {

using std::chrono::milliseconds;

// The unit's firmware takes RTS off for this long as the request to answer
// frames, then needs this long after RTS comes back on.
constexpr milliseconds kRtsLowHold{1024};
constexpr milliseconds kRtsHighSettle{2048};

constexpr int kUnitTypeNone = 0;
constexpr int kUnitTypeCentral = 1;
constexpr int kUnitTypeDelegate = 2;

struct DecodedReply {
  bool valid = false;
  std::uint32_t address = 0;
  std::array<std::uint8_t, serial::kReplyDataArea> data{};  // cleared before decoding
};

DecodedReply Decode(const serial::ReplyBuffer& reply, std::span<const std::uint16_t> lengths) {
  DecodedReply decoded;
  std::array<std::uint8_t, serial::ReplyBuffer::kSize> bytes{};
  const auto count = reply.Snapshot(bytes);
  if (std::find(lengths.begin(), lengths.end(), count) == lengths.end()) return decoded;
  decoded.valid = serial::DecodeUnitFrame({bytes.data(), count}, decoded.address, decoded.data);
  return decoded;
}

// The same pattern for both requests: receive queue only, no pumping while
// polling.
void Request(UnitLink& link, std::uint8_t command, const serial::ReplyTest& done) {
  link.worker.PurgeBuffers(false, true, serial::kNoTimeout, true);
  link.reply.ClearReply();
  serial::SendUnitFrame(link.worker, {command});
  serial::WaitForReply(link.worker.clock(), link.reply, serial::kReplyPolls, done);
}

IdentifyResult Fail(UnitLink& link, ConfigurationState& state, IdentifyResult result) {
  result.outcome = IdentifyOutcome::Failed;
  state.NotifyChanged();
  link.host.Ask(link.Text(text::kNoOrUnknownTarget), message_flags::kError);
  link.worker.SetRts(false, serial::kNoTimeout, true);
  return result;
}

PageSwitch OpenPage(ConfigurationState& state, ConfigPage page) {
  PageSwitch change;
  change.page = page;
  if (state.activePage == page) return change;
  change.switchPage = true;
  auto& controls = *state.Controls(page);
  if (page == ConfigPage::Central)
    change.focus = controls.visible ? FocusChange::SerialEntry : FocusChange::None;
  else
    change.focus = FocusChange::Clear;
  if (state.RestrictedMode) {
    controls.visible = false;
    if (page == ConfigPage::Central) state.channelVisible = false;
  }
  state.activePage = page;
  return change;
}

}  // namespace

IdentifyResult IdentifyUnit(UnitLink& link, ConfigurationState& state, int comPort) {
  IdentifyResult result;
  ExchangeHold hold(link.gate);
  if (!hold.held()) {
    result.outcome = IdentifyOutcome::Busy;
    return result;
  }
  auto& worker = link.worker;
  if (!worker.EnsurePortOpen(comPort)) {
    result.outcome = IdentifyOutcome::PortUnavailable;
    return result;
  }

  link.host.ShowStatusWindow(link.Text(text::kSearchingForTarget));
  worker.SetLineSpeed(kConfigurationBaud, false);
  worker.SetReceiveCallback(&link.reply);
  worker.SetDtr(false, serial::kNoTimeout, true);
  worker.SetRts(false, serial::kNoTimeout, true);
  link.host.Sleep(kRtsLowHold);
  worker.SetRts(true, serial::kNoTimeout, true);
  link.host.Sleep(kRtsHighSettle);

  const auto& lengths = serial::kIdentifyReplyLengths;
  Request(link, serial::UnitCommand::Identify,
          serial::ReplyFrameComplete({lengths.begin(), lengths.end()}));
  link.host.HideStatusWindow();

  const auto identify = Decode(link.reply, lengths);
  if (!identify.valid) return Fail(link, state, result);
  result.unitType = identify.data[3];
  result.version = static_cast<std::uint16_t>(identify.data[1] << 8 | identify.data[2]);
  result.serialNumber = identify.address;
  result.serialText = FormatSerialNumber("%08lu", identify.address);

  switch (result.unitType) {
    case kUnitTypeNone:
      result.outcome = IdentifyOutcome::NoPage;
      return result;
    case kUnitTypeCentral:
      break;
    case kUnitTypeDelegate:
      state.delegateSerialText = result.serialText;
      result.outcome = IdentifyOutcome::Delegate;
      result.page = OpenPage(state, ConfigPage::Delegate);
      return result;
    default:
      return Fail(link, state, result);
  }

  state.centralSerialText = result.serialText;
  if (result.version < kDataChannelMinimumVersion) {
    state.channelEnabled = false;
    result.channelRead = DataChannelRead::Disabled;
  } else {
    Request(link, serial::UnitCommand::ReadDataChannel,
            serial::ReplyCountIs(serial::kReadDataChannelReplyLength));
    const std::uint16_t channelLength[] = {serial::kReadDataChannelReplyLength};
    const auto channel = Decode(link.reply, channelLength);
    if (!channel.valid || channel.data[1] > 1) {
      result.channelRead = DataChannelRead::Failed;
      return Fail(link, state, result);
    }
    result.dataChannel = channel.data[1];
    result.channelRead = DataChannelRead::Read;
    state.SelectChannelQuietly(result.dataChannel);
    state.UnitDataChannel = result.dataChannel;
    state.channelEnabled = true;
  }
  result.outcome = IdentifyOutcome::Central;
  result.page = OpenPage(state, ConfigPage::Central);
  return result;
}

}  // namespace orv
