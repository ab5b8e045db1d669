// The direct load: delegate firmware handed block by block to a running
// central unit's resident firmware, which keeps it for its delegate units.
#include <algorithm>
#include <array>

#include "core/text_format.h"
#include "sequences/load_steps.h"
#include "sequences/text_ids.h"
#include "sequences/unit_identity.h"

namespace orv {
namespace {

using namespace load_steps;

constexpr milliseconds kLineSettle{1024};
constexpr milliseconds kBeforeVerify{1024};
constexpr std::size_t kTextCapacity = 256;

// Which delegate image a central unit can take depends on its own firmware.
bool MemoryModelFits(std::uint32_t memorySize, std::uint16_t centralVersion) {
  if (memorySize == kSmallDelegateModel) return centralVersion >= 94 && centralVersion <= 109;
  if (memorySize == kLargeDelegateModel) return centralVersion >= 110;
  return false;
}

// Request bytes: 0x0A, the block offset (or a marker), 16 firmware bytes.
using BlockRequest = std::array<std::uint8_t, 3 + serial::kFirmwareBlockBytes>;

// Sends one request and waits for the central unit's acknowledgement; a
// request left unacknowledged fails the run.
bool SendAcknowledged(LoadContext& c, const BlockRequest& request, Purge purge = Purge::None) {
  if (Exchange(c, request, purge, {serial::kReplyPolls, Acknowledged()})) return true;
  c.run.Fail(LoadState::WriteFailed);
  return false;
}

void SetOffset(BlockRequest& request, std::uint16_t offset) {
  request[1] = static_cast<std::uint8_t>(offset >> 8);
  request[2] = static_cast<std::uint8_t>(offset);
}

// Identify, memory model and version question; false when the run must end.
bool CheckTarget(LoadContext& c) {
  c.worker.SetLineSpeed(9600, true);
  Exchange(c, {serial::UnitCommand::Identify}, Purge::Receive,
           {serial::kReplyPolls, IdentifyReplyComplete()});
  const auto identity = DecodeIdentifyReply(c.reply);
  if (!identity) {
    c.run.Fail(LoadState::NoLoaderContact);
    return false;
  }
  if (c.run.AbortRequested) return false;
  if (identity->unitType != unit_type::kCentral) {
    c.run.Fail(LoadState::TargetMismatch);
    return false;
  }
  if (!MemoryModelFits(c.image.MemorySize(), identity->version)) {
    c.host.Ask(c.Text(text::kMemoryModelMismatch), message_flags::kError);
    c.run.AbortRequested = true;
  }
  if (c.run.AbortRequested) return false;
  const std::uint16_t held = identity->keptDelegateVersion;
  const std::uint16_t source = c.image.FirmwareVersion();
  if (held > source && c.host.Ask(FormatVersions(c.Text(text::kNewerTargetVersion), held, source),
                                  message_flags::kAskYesNo) == Answer::No) {
    c.run.AbortRequested = true;
    return false;
  }
  return true;
}

// Start request, every block, verify request. The request buffer is reused:
// a short last block carries, after its own bytes, what the block before it
// left, and the verify request carries what the last block left.
void Transfer(LoadContext& c) {
  c.run.PartiallyLoaded = true;
  c.host.ShowStatusLine(c.Text(text::kProgramming));
  c.host.ProcessEvents();

  const std::uint32_t memorySize = c.image.MemorySize();
  const std::span<const std::uint8_t> bytes = c.image.bytes;  // the check word goes too
  BlockRequest request{};
  request[0] = serial::UnitCommand::WriteFirmwareBlock;
  std::uint32_t position = 0;
  std::uint32_t remaining = memorySize + 2;
  BlockProgress progress(
      c, remaining, (remaining + serial::kFirmwareBlockBytes - 1) / serial::kFirmwareBlockBytes,
      memorySize, kTextCapacity);

  SetOffset(request, serial::kFirmwareBlockStartOffset);
  if (!SendAcknowledged(c, request)) return;

  while (remaining > 0) {
    const std::uint32_t n = std::min<std::uint32_t>(serial::kFirmwareBlockBytes, remaining);
    remaining -= n;
    SetOffset(request, static_cast<std::uint16_t>(position));
    std::copy_n(bytes.begin() + position, n, request.begin() + 3);
    SendAcknowledged(c, request);
    if (c.run.AbortRequested) return;
    position += n;
    progress.BlockDone(position, remaining);
  }
  c.host.ShowStatusLine(c.Text(text::kHundredPercentDone));

  c.host.OnPhase(LoadPhase::Verify);
  c.host.ShowStatusWindow(c.Text(text::kVerifyingTarget));
  c.host.Sleep(kBeforeVerify);
  SetOffset(request, serial::kFirmwareBlockVerifyOffset);
  if (!SendAcknowledged(c, request, Purge::Receive)) return;
  c.host.ShowStatusLine(c.Text(text::kLoadingDone));
  c.host.HideStatusWindow();
  SetRts(c, false);
  c.host.Ask(c.Text(text::kLoadingDone), message_flags::kInformation);
}

}  // namespace

LoadOutcome RunDirectLoad(LoadContext& c) {
  RunStart(c, RunKind::Direct);
  if (!c.adapterPresent) {
    c.host.OnPhase(LoadPhase::Prompts);
    if (c.host.Ask(c.Text(text::kDirectLoadPrompt), message_flags::kOkOrCancel) != Answer::Ok) {
      c.run.AbortRequested = true;
    }
  }
  if (!c.run.AbortRequested) {
    c.host.ProcessEvents();
    c.worker.SetReceiveCallback(&c.reply);
    SetDtr(c, false);
    SetRts(c, true);
    c.host.Sleep(kLineSettle);
  }
  if (!c.run.AbortRequested) {
    c.host.OnPhase(LoadPhase::Contact);
    if (CheckTarget(c)) {
      c.host.OnPhase(LoadPhase::Programming);
      Transfer(c);
    }
  }
  return RunEnd(c, RunKind::Direct);
}

}  // namespace orv
