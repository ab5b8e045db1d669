#include "sequences/unit_identification.h"

#include <chrono>

#include "core/text_format.h"
#include "sequences/text_ids.h"
#include "sequences/unit_identity.h"
#include "serial/sercom.h"

namespace orv {
namespace {

using std::chrono::milliseconds;

// The unit's firmware takes RTS off for this long as the request to answer
// frames, then needs this long after RTS comes back on.
constexpr milliseconds kRtsLowHold{1024};
constexpr milliseconds kRtsHighSettle{2048};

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

  Request(link, serial::UnitCommand::Identify, IdentifyReplyComplete());
  link.host.HideStatusWindow();

  const auto identity = DecodeIdentifyReply(link.reply);
  if (!identity) return Fail(link, state, result);
  result.unitType = identity->unitType;
  result.version = identity->version;
  result.serialNumber = identity->serialNumber;
  result.serialText = FormatSerialNumber("%08lu", identity->serialNumber);

  switch (result.unitType) {
    case unit_type::kNone:
      result.outcome = IdentifyOutcome::NoPage;
      return result;
    case unit_type::kCentral:
      break;
    case unit_type::kDelegate:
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
    const auto channel = DecodeUnitReply(link.reply, channelLength);
    if (!channel || channel->data[1] > 1) {
      result.channelRead = DataChannelRead::Failed;
      return Fail(link, state, result);
    }
    result.dataChannel = channel->data[1];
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
