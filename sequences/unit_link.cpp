#include "sequences/unit_link.h"

#include "serial/sercom.h"

namespace orv {

bool AcknowledgedExchange(UnitLink& link, std::span<const std::uint8_t> data) {
  link.worker.PurgeBuffers(true, true, serial::kNoTimeout, true);
  link.reply.ClearReply();
  serial::SendUnitFrame(link.worker, data);
  serial::WaitForReply(link.worker.clock(), link.reply, serial::kReplyPolls,
                       serial::ReplyCountIs(serial::kUnitAckLength));
  return serial::UnitAck(link.reply);
}

}  // namespace orv
