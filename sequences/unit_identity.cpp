#include "sequences/unit_identity.h"

#include <algorithm>

namespace orv {

std::optional<UnitReply> DecodeUnitReply(const serial::ReplyBuffer& reply,
                                         std::span<const std::uint16_t> acceptedLengths) {
  // One snapshot: a byte arriving meanwhile cannot make the length tested
  // differ from the bytes decoded.
  std::array<std::uint8_t, serial::ReplyBuffer::kSize> bytes{};
  const auto count = reply.Snapshot(bytes);
  if (std::find(acceptedLengths.begin(), acceptedLengths.end(), count) == acceptedLengths.end())
    return std::nullopt;
  UnitReply decoded;
  if (!serial::DecodeUnitFrame({bytes.data(), count}, decoded.address, decoded.data))
    return std::nullopt;
  return decoded;
}

std::optional<UnitIdentity> DecodeIdentifyReply(const serial::ReplyBuffer& reply) {
  const auto decoded = DecodeUnitReply(reply, serial::kIdentifyReplyLengths);
  if (!decoded) return std::nullopt;
  return UnitIdentity{decoded->address, decoded->Word(1), decoded->data[3], decoded->Word(5)};
}

serial::ReplyTest IdentifyReplyComplete() {
  const auto& lengths = serial::kIdentifyReplyLengths;
  return serial::ReplyFrameComplete({lengths.begin(), lengths.end()});
}

}  // namespace orv
