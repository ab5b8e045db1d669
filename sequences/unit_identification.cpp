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

// The same exchange for both requests: receive queue only, no pumping while
// polling.
void Request(UnitLink& link, std::uint8_t command, const serial::ReplyTest& done) {
  Exchange(link, {command}, Purge::Receive, {serial::kReplyPolls, done});
}

IdentifyResult Fail(UnitLink& link, IdentifyResult result,
                    const BeforeMessage<IdentifyResult>& beforeMessage) {
  result.outcome = IdentifyOutcome::Failed;
  if (beforeMessage) beforeMessage(result);
  link.host.Ask(link.Text(text::kNoOrUnknownTarget), message_flags::kError);
  link.worker.SetRts(false, serial::kNoTimeout, true);
  return result;
}

}  // namespace

IdentifyResult IdentifyUnit(UnitLink& link, int comPort,
                            const BeforeMessage<IdentifyResult>& beforeMessage) {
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
  if (!identity) return Fail(link, result, beforeMessage);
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
      result.outcome = IdentifyOutcome::Delegate;
      return result;
    default:
      return Fail(link, result, beforeMessage);
  }

  if (result.version < kDataChannelMinimumVersion) {
    result.channelRead = DataChannelRead::Disabled;
  } else {
    Request(link, serial::UnitCommand::ReadDataChannel,
            serial::ReplyCountIs(serial::kReadDataChannelReplyLength));
    const std::uint16_t channelLength[] = {serial::kReadDataChannelReplyLength};
    const auto channel = DecodeUnitReply(link.reply, channelLength);
    if (!channel || channel->data[1] > 1) {
      result.channelRead = DataChannelRead::Failed;
      return Fail(link, result, beforeMessage);
    }
    result.dataChannel = channel->data[1];
    result.channelRead = DataChannelRead::Read;
  }
  result.outcome = IdentifyOutcome::Central;
  return result;
}

}  // namespace orv
