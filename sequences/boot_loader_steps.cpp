// The steps every run through our boot-loader takes: the unit into its
// bootstrap mode, the boot-loader into its RAM, contact at 9600 baud, what
// the unit is and holds, and back into its own firmware at the end.
#include "sequences/boot_loader_steps.h"

#include <chrono>

#include "loader/boot_loader.h"
#include "sequences/text_ids.h"

namespace orv::load_steps {
namespace {

using namespace boot_loader;

constexpr milliseconds kResetHold{1024};       // DTR and RTS on, before DTR goes off
constexpr milliseconds kBeforeDownload{1024};  // after the switch to 1200 baud and the purge
constexpr milliseconds kSpeedChangeSettle{200};
// An E-series bootstrap takes up to 512 bytes and ends a shorter download only
// after four idle character times (33 ms at 1200 baud); a speed change sent
// sooner would be stored as the last two bytes of the boot-loader.
constexpr milliseconds kDownloadEndIdle{50};
constexpr int kEchoPolls = 200;
constexpr auto kCharacterTime9600 = std::chrono::microseconds{1042};  // 10 bits at 9600 baud

constexpr milliseconds kPowerOffWait{2000};    // the adapter keeps the unit off this long
constexpr milliseconds kPowerOnWait{4000};     // the unit's firmware starts up
constexpr milliseconds kIdentifySettle{1024};  // after the identify wait, in any case

// Central units have writable memory at 0x6000, delegate units do not.
constexpr std::uint8_t kTargetCheckPage = 0x60;
constexpr int kTargetCheckAsks = 2;

bool Ask(LoadContext& c, int id, unsigned flags, Answer go) {
  return c.host.Ask(BootstrapText(c, id), flags) == go;
}

}  // namespace

bool BootLoaderUsable(const LoadContext& c) {
  const bool knownLoader = c.loader.size == kSmallLoaderSize || c.loader.size == kLargeLoaderSize;
  return knownLoader &&
         c.loader.image.size() >= kImageHeaderSize + BootLoaderSendCount(c.loader.size);
}

void StartBootLoader(LoadContext& c) {
  if (!c.adapterPresent) {
    c.host.OnPhase(LoadPhase::Prompts);
    AssistedPrompts(c);
  }
  if (!c.run.AbortRequested) {
    c.host.OnPhase(LoadPhase::Download);
    Download(c);
  }
}

// The operator starts the unit in bootstrap mode by hand. Each confirmed
// step is told to the port, which acts on a simulated unit.
void AssistedPrompts(LoadContext& c) {
  if (!Ask(c, text::kPowerOffConnectCable, message_flags::kOkOrCancel, Answer::Ok)) {
    c.run.AbortRequested = true;
    return;
  }
  c.worker.OperatorDid(serial::OperatorStep::kPowerOff);
  const Answer high = c.host.Ask(BootstrapText(c, text::kSerialTwoThousandOrHigher),
                                 message_flags::kAskYesNoCancel);
  if (high == Answer::Cancel) {
    c.run.AbortRequested = true;
    return;
  }
  const int how = high == Answer::Yes ? text::kStartWithSelectKey : text::kStartWithCableButton;
  if (!Ask(c, how, message_flags::kOkOrCancel, Answer::Ok)) {
    c.run.AbortRequested = true;
    return;
  }
  c.worker.OperatorDid(serial::OperatorStep::kPowerOnInBootstrapMode);
}

void ShowContactFailure(LoadContext& c) {
  if (!c.adapterPresent)
    c.host.Ask(BootstrapText(c, text::kFailedToContact), message_flags::kError);
}

void Download(LoadContext& c) {
  SetDtr(c, true);
  SetRts(c, true);
  c.host.Sleep(kResetHold);
  SetDtr(c, false);
  c.host.ShowStatusLine(BootstrapText(c, text::kSendingBootLoader));
  c.worker.SetLineSpeed(1200, true);
  PurgeReceive(c);
  c.reply.ClearReply();
  c.host.Sleep(kBeforeDownload);

  const auto wire = BootLoaderWireBytes(c.loader.image, c.loader.size);
  const auto echo = BootLoaderEchoBytes(c.loader.image, c.loader.size);
  Send(c, wire);
  const auto expected = static_cast<std::uint16_t>(echo.size());
  if (!Poll(c, kEchoPolls, serial::ReplyCountIs(expected))) {
    ShowContactFailure(c);
    c.run.Fail(LoadState::NoEcho);
  }
  if (c.run.AbortRequested) return;
  for (std::size_t i = 0; i < echo.size(); ++i) {
    if (c.reply[i] != echo[i]) {
      c.run.Fail(LoadState::EchoMismatch);
      return;
    }
  }
}

void SpeedChangeAndProbe(LoadContext& c) {
  c.host.Sleep(kDownloadEndIdle);
  Send(c, {kCommand, kSpeedChange});
  c.host.Sleep(kSpeedChangeSettle);
  c.worker.SetLineSpeed(9600, true);
  c.reply.ClearReply();

  Send(c, {kCommand, kSetPage, 0x00, kCommand, kReadByte, 0x00});
  c.host.Sleep(kCommandReply);
  const auto contactByte = BootLoaderContactByte(c.loader.image);
  if (c.reply.ReplyCount() != 1 || !contactByte || c.reply[0] != *contactByte) {
    c.run.Fail(LoadState::NoLoaderContact);
  }
}

std::optional<FirmwareKind> TargetCheck(LoadContext& c) {
  // One bit flipped on the line turns either answer into the other kind's:
  // the unit is asked twice and must answer the same both times.
  std::optional<std::uint8_t> answer;
  for (int ask = 0; ask < kTargetCheckAsks; ++ask) {
    c.reply.ClearReply();
    Send(c, {kCommand, kSetPage, kTargetCheckPage, kCommand, kMemoryTest, 0x00});
    c.host.Sleep(kCommandReply);
    if (c.reply.ReplyCount() != 1 || (answer && c.reply[0] != *answer)) {
      c.run.Fail(LoadState::NoLoaderContact);
      return std::nullopt;
    }
    answer = c.reply[0];
  }
  switch (*answer) {
    case 0x00:
      return FirmwareKind::Delegate;
    case 0x01:
      return FirmwareKind::Central;
    default:
      return FirmwareKind::None;
  }
}

std::optional<std::uint16_t> ReadTargetVersion(LoadContext& c) {
  c.reply.ClearReply();
  Send(c, {kCommand, kSetPage, 0xFF, kCommand, kReadByte, 0xD4});
  Send(c, {kCommand, kReadByte, 0xD5});
  c.host.Sleep(kCommandReply);
  if (c.reply.ReplyCount() != 2) {
    ShowContactFailure(c);
    c.run.Fail(LoadState::NoLoaderContact);
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(c.reply[0] << 8 | c.reply[1]);
}

std::optional<std::vector<std::uint8_t>> ReadPageBytes(LoadContext& c, std::uint16_t first,
                                                       std::size_t count) {
  std::vector<std::uint8_t> request{kCommand, kSetPage, static_cast<std::uint8_t>(first >> 8)};
  request.reserve(3 + 3 * count);
  for (std::size_t i = 0; i < count; ++i) {
    request.insert(request.end(), {kCommand, kReadByte, static_cast<std::uint8_t>(first + i)});
  }
  c.reply.ClearReply();
  Send(c, request);
  // The write returns once the bytes have left; the last reply follows
  // within a character time, unless the port hands the bytes on earlier.
  const int polls =
      static_cast<int>(request.size() * kCharacterTime9600 / serial::kReplyPollInterval) + 10;
  if (!Poll(c, polls, serial::ReplyCountIs(static_cast<std::uint16_t>(count)))) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = c.reply[i];
  return bytes;
}

UnarmedRead ReadPageBytesUnarmed(LoadContext& c, std::uint16_t first, std::size_t count) {
  std::vector<std::uint8_t> request;
  request.reserve(4 + 4 * count + 12);
  const auto command = [&](std::uint8_t code, std::uint8_t parameter) {
    request.insert(request.end(), {kCommand, code, parameter});
    // A copy of the page (never 0x01: pages read are 0x00 and 0x80 up), or
    // the filler after a zero.
    if (code == kSetPage || parameter == 0x00) request.push_back(parameter);
  };
  command(kSetPage, static_cast<std::uint8_t>(first >> 8));
  for (std::size_t i = 0; i < count; ++i) command(kReadByte, static_cast<std::uint8_t>(first + i));
  command(kSetPage, 0x00);
  command(kReadByte, 0x00);
  command(kReadByte, BootLoaderUnlockAddressesAt(c.loader.size));
  c.reply.ClearReply();
  Send(c, request);
  const int polls =
      static_cast<int>(request.size() * kCharacterTime9600 / serial::kReplyPollInterval) + 10;
  if (!Poll(c, polls, serial::ReplyCountIs(static_cast<std::uint16_t>(count + 2)))) return {};
  UnarmedRead read;
  read.bytes.emplace(count);
  for (std::size_t i = 0; i < count; ++i) (*read.bytes)[i] = c.reply[i];
  const auto contactByte = BootLoaderContactByte(c.loader.image);
  read.astray = !contactByte || c.reply[count] != *contactByte || c.reply[count + 1] != 0x00;
  return read;
}

void Restart(LoadContext& c, int restartByHand) {
  if (c.adapterPresent) c.host.ShowStatusWindow(BootstrapText(c, text::kRestarting));
  SetRts(c, false);
  if (c.adapterPresent) {
    c.host.Sleep(kPowerOffWait);
  } else {
    c.host.Ask(BootstrapText(c, restartByHand), message_flags::kInformation);
    c.worker.OperatorDid(serial::OperatorStep::kPowerCycle);
  }
  SetRts(c, true);
  if (c.adapterPresent) c.host.Sleep(kPowerOnWait);
}

std::optional<UnitIdentity> IdentifyRestartedUnit(LoadContext& c) {
  c.host.ShowStatusWindow(BootstrapText(c, text::kVerifyingSerial));
  c.host.ProcessEvents();
  Exchange(c, {serial::UnitCommand::Identify}, Purge::Receive,
           {kIdentifyPolls, IdentifyReplyComplete(), true});
  c.host.Sleep(kIdentifySettle);
  return DecodeIdentifyReply(c.reply);
}

}  // namespace orv::load_steps
