#include "sequences/unit_link.h"

namespace orv {

bool Exchange(UnitLink& link, std::span<const std::uint8_t> request, Purge purge,
              const ReplyWait& wait) {
  if (purge != Purge::None) {
    link.worker.PurgeBuffers(purge == Purge::Both, true, serial::kNoTimeout, true);
  }
  link.reply.ClearReply();
  serial::SendUnitFrame(link.worker, request);
  serial::MessagePump pump;
  if (wait.pump) pump = [&link] { link.host.ProcessEvents(); };
  return serial::WaitForReply(link.worker.clock(), link.reply, wait.polls, wait.until, pump);
}

serial::ReplyTest Acknowledged() {
  return [](const serial::ReplyBuffer& r) { return serial::UnitAck(r); };
}

}  // namespace orv
