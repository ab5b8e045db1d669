// The bootstrap load: the unit's processor is started in its bootstrap mode,
// takes our boot-loader into its RAM, and the boot-loader programs the
// firmware into the unit's EEPROM block by block.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "core/text_format.h"
#include "loader/boot_loader.h"
#include "sequences/finish_bootstrap.h"
#include "sequences/load_steps.h"
#include "sequences/text_ids.h"

namespace orv {
namespace {

using namespace load_steps;
using namespace std::chrono_literals;

constexpr std::size_t kPromptCapacity = 512;  // the bootstrap load fetches its texts into 512

constexpr milliseconds kResetHold{1024};       // DTR and RTS on, before DTR goes off
constexpr milliseconds kBeforeDownload{1024};  // after the switch to 1200 baud and the purge
constexpr milliseconds kSpeedChangeSettle{200};
// An E-series bootstrap takes up to 512 bytes and ends a shorter download only
// after four idle character times (33 ms at 1200 baud); a speed change sent
// sooner would be stored as the last two bytes of the boot-loader.
constexpr milliseconds kDownloadEndIdle{50};
constexpr milliseconds kCommandReply{100};  // contact probe, unlock block, target check, version
constexpr int kEchoPolls = 200;
constexpr auto kCharacterTime9600 = std::chrono::microseconds{1042};  // 10 bits at 9600 baud
constexpr int kBlockAckPolls = 50;
constexpr std::uint8_t kBlockAck = 0x06;

// Boot-loader commands: raw bytes, no frame.
constexpr std::uint8_t kCommand = 0x01;
constexpr std::uint8_t kWriteBlock = 0x00;
constexpr std::uint8_t kMemoryTest = 0x01;
constexpr std::uint8_t kSetPage = 0x02;
constexpr std::uint8_t kReadByte = 0x03;
constexpr std::uint8_t kSpeedChange = 0xFF;

// Central units have writable memory at 0x6000, delegate units do not.
constexpr std::uint8_t kTargetCheckPage = 0x60;

std::string Text(LoadContext& c, int id) {
  return c.Text(id, kPromptCapacity);
}

bool Ask(LoadContext& c, int id, unsigned flags, Answer go) {
  return c.host.Ask(Text(c, id), flags) == go;
}

// The operator starts the unit in bootstrap mode by hand. Each confirmed
// step is told to the port, which acts on a simulated unit.
void AssistedPrompts(LoadContext& c) {
  if (!Ask(c, text::kPowerOffConnectCable, message_flags::kOkOrCancel, Answer::Ok)) {
    c.run.AbortRequested = true;
    return;
  }
  c.worker.OperatorDid(serial::OperatorStep::kPowerOff);
  const Answer high =
      c.host.Ask(Text(c, text::kSerialTwoThousandOrHigher), message_flags::kAskYesNoCancel);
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
  if (!c.adapterPresent) c.host.Ask(Text(c, text::kFailedToContact), message_flags::kError);
}

// Reset into bootstrap mode, send the boot-loader and check its echo.
void Download(LoadContext& c) {
  SetDtr(c, true);
  SetRts(c, true);
  c.host.Sleep(kResetHold);
  SetDtr(c, false);
  c.host.ShowStatusLine(Text(c, text::kSendingBootLoader));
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

// Speed change, contact probe, unlock addresses and their read-back, target
// check and the version question. Leaves AbortRequested set when the run must
// end.
void Contact(LoadContext& c, unsigned blockSize) {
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
  if (c.run.AbortRequested) return;

  // The first block after the download only tells the boot-loader where the
  // EEPROM's unlock addresses are; the filler after them is ignored.
  const bool central = c.image.kind == FirmwareKind::Central;
  std::array<std::uint8_t, 2 + 64> unlock{};
  unlock.fill(0xFF);
  unlock[0] = kCommand;
  unlock[1] = kWriteBlock;
  const std::array<std::uint8_t, 4> addresses =
      central ? std::array<std::uint8_t, 4>{0xAA, 0xAA, 0xD5, 0x55}
              : std::array<std::uint8_t, 4>{0xEA, 0xAA, 0xF5, 0x55};
  std::copy(addresses.begin(), addresses.end(), unlock.begin() + 2);
  Send(c, std::span<const std::uint8_t>(unlock.data(), 2 + blockSize));
  c.host.Sleep(kCommandReply);

  // The block carries no check, and a damaged address would leave every
  // later write without its unlock sequence: the EEPROM would store
  // nothing, the large boot-loader's poll of a page's last byte would pass
  // wherever the old byte equals the new one, and the old firmware would
  // run on as if loaded. Read back the addresses the boot-loader took.
  c.reply.ClearReply();
  const std::uint8_t keptAt = BootLoaderUnlockAddressesAt(c.loader.size);
  std::array<std::uint8_t, 3 + 3 * addresses.size()> readBack{kCommand, kSetPage, 0x00};
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    readBack[3 + 3 * i] = kCommand;
    readBack[4 + 3 * i] = kReadByte;
    readBack[5 + 3 * i] = static_cast<std::uint8_t>(keptAt + i);
  }
  Send(c, readBack);
  c.host.Sleep(kCommandReply);
  bool taken = c.reply.ReplyCount() == addresses.size();
  for (std::size_t i = 0; taken && i < addresses.size(); ++i) taken = c.reply[i] == addresses[i];
  if (!taken) {
    c.run.Fail(LoadState::NoLoaderContact);
    return;
  }

  c.reply.ClearReply();
  Send(c, {kCommand, kSetPage, kTargetCheckPage, kCommand, kMemoryTest, 0x00});
  c.host.Sleep(kCommandReply);
  if (c.reply.ReplyCount() != 1) {
    c.run.Fail(LoadState::NoLoaderContact);
    return;
  }
  if (static_cast<unsigned>(c.image.kind) != c.reply[0] + 1u) {
    c.run.Fail(LoadState::TargetMismatch);
    return;
  }

  c.reply.ClearReply();
  Send(c, {kCommand, kSetPage, 0xFF, kCommand, kReadByte, 0xD4});
  Send(c, {kCommand, kReadByte, 0xD5});
  c.host.Sleep(kCommandReply);
  if (c.reply.ReplyCount() != 2) {
    ShowContactFailure(c);
    c.run.Fail(LoadState::NoLoaderContact);
    return;
  }
  const std::uint8_t high = c.reply[0];
  const std::uint16_t target = static_cast<std::uint16_t>(high << 8 | c.reply[1]);
  const std::uint16_t source = c.image.FirmwareVersion();
  if (high != 0xFF && target > source) {
    const std::string question = FormatVersions(Text(c, text::kNewerTargetVersion), target, source);
    if (c.host.Ask(question, message_flags::kAskYesNo) == Answer::No) c.run.AbortRequested = true;
  }
}

// A byte the boot-loader was given to program, and where it went.
struct Programmed {
  std::uint16_t address;
  std::uint8_t value;
};

// The programming loop. Blocks below LoadAddress within its page repeat the
// image's first bytes, so that the image proper lands exactly at LoadAddress.
// Returns every byte sent for programming, at the address the boot-loader's
// pointer gave it.
std::vector<Programmed> Program(LoadContext& c, unsigned blockSize) {
  c.run.PartiallyLoaded = true;
  c.host.ShowStatusLine(Text(c, text::kProgramming));
  c.host.ProcessEvents();

  const std::uint32_t memorySize = c.image.MemorySize();
  const std::uint32_t loadAddress = c.image.LoadAddress();
  const auto content = c.image.Content();
  std::uint32_t position = 0;
  std::uint32_t remaining = memorySize;
  bool readdress = false;
  unsigned leadIn = (loadAddress & 0xFF) / blockSize;

  BlockProgress progress(c, memorySize, leadIn + (memorySize + blockSize - 1) / blockSize,
                         memorySize, kPromptCapacity);
  Send(c, {kCommand, kSetPage, static_cast<std::uint8_t>(loadAddress >> 8)});
  std::uint32_t pointer = loadAddress & 0xFF00;  // the boot-loader's MemoryPointer
  std::vector<Programmed> programmed;
  programmed.reserve(progress.blocksTotal() * blockSize);

  const auto advance = [&](std::uint32_t n) {
    if (leadIn == 0) {
      remaining -= n;
      position += n;
    } else {
      --leadIn;
    }
  };

  // The command and its data go to the worker as one write: each write waits
  // for the worker's pass that sees it leave the wire, and a second one per
  // block would add that wait to every block.
  std::array<std::uint8_t, 2 + 64> writeBlock{kCommand, kWriteBlock};
  while (remaining > 0) {
    const std::uint32_t n = std::min<std::uint32_t>(remaining, blockSize);
    const std::uint32_t address = (memorySize - remaining + loadAddress) & 0xFFFF;
    if (c.protectEeprom && ((address >= kOnChipEepromFirst && address < kOnChipEepromEnd) ||
                            (address < kOnChipEepromFirst && address + n > kOnChipEepromFirst))) {
      advance(n);
      readdress = true;
      continue;
    }
    if (readdress) {
      Send(c, {kCommand, kSetPage, static_cast<std::uint8_t>(address >> 8)});
      pointer = address & 0xFF00;
      readdress = false;
    }
    c.reply.ClearReply();
    const auto data = content.subspan(position, n);
    std::copy(data.begin(), data.end(), writeBlock.begin() + 2);
    for (std::uint32_t i = 0; i < n; ++i) {
      programmed.push_back({static_cast<std::uint16_t>(pointer + i), data[i]});
    }
    pointer += n;
    Send(c, std::span<const std::uint8_t>(writeBlock.data(), 2 + n));
    advance(n);
    // Only the boot-loader's 0x06 as the one byte of the reply counts; a
    // stray byte before it fails the block.
    const bool acked = Poll(c, kBlockAckPolls, [](const serial::ReplyBuffer& r) {
      return r.ReplyCount() == 1 && r[0] == kBlockAck;
    });
    if (!acked) c.run.Fail(LoadState::WriteFailed);
    if (c.run.AbortRequested) break;

    progress.BlockDone(memorySize - remaining, remaining);
  }
  return programmed;
}

// Reads one page's stretch of programmed bytes back: a set page and a read
// byte command for each byte, all in one write. Returns the index of the
// first byte that differs, the stretch's end when all match, or nothing when
// the replies did not all come.
std::optional<std::size_t> ReadStretch(LoadContext& c, std::span<const Programmed> stretch) {
  std::vector<std::uint8_t> request{kCommand, kSetPage,
                                    static_cast<std::uint8_t>(stretch.front().address >> 8)};
  request.reserve(3 + 3 * stretch.size());
  for (const Programmed& p : stretch) {
    request.insert(request.end(), {kCommand, kReadByte, static_cast<std::uint8_t>(p.address)});
  }
  c.reply.ClearReply();
  Send(c, request);
  // The write returns once the bytes have left; the last reply follows
  // within a character time, unless the port hands the bytes on earlier.
  const int polls =
      static_cast<int>(request.size() * kCharacterTime9600 / serial::kReplyPollInterval) + 10;
  if (!Poll(c, polls, serial::ReplyCountIs(static_cast<std::uint16_t>(stretch.size())))) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < stretch.size(); ++i) {
    if (c.reply[i] != stretch[i].value) return i;
  }
  return stretch.size();
}

// Every programmed byte is read back and compared before the unit is
// restarted: the write blocks carry no check, and the large boot-loader
// polls only the last byte of a page. A stretch that differs or misses a
// reply is read once more, so that a damaged command or reply on the line
// is not taken for the unit's memory.
void ReadBack(LoadContext& c, std::span<const Programmed> programmed) {
  c.host.ShowStatusLine(FormatPercent(Text(c, text::kVerifyingPercent), 0));
  c.host.ProcessEvents();
  LoadProgress progress;
  progress.bytesTotal = static_cast<std::uint32_t>(programmed.size());
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < programmed.size(); ++i) {
    if (i == 0 || programmed[i].address >> 8 != programmed[i - 1].address >> 8 ||
        programmed[i].address != programmed[i - 1].address + 1) {
      starts.push_back(i);
    }
  }
  progress.blocksTotal = static_cast<unsigned>(starts.size());
  starts.push_back(programmed.size());

  for (std::size_t s = 0; s + 1 < starts.size(); ++s) {
    const auto stretch = programmed.subspan(starts[s], starts[s + 1] - starts[s]);
    std::optional<std::size_t> matched = ReadStretch(c, stretch);
    if (c.run.AbortRequested) return;
    if (matched != stretch.size()) matched = ReadStretch(c, stretch);
    if (c.run.AbortRequested) return;
    if (!matched) {
      c.run.Fail(LoadState::NoLoaderContact);
      return;
    }
    if (*matched != stretch.size()) {
      const Programmed& p = stretch[*matched];
      c.run.FailVerify({VerifyFinding::Kind::Byte, p.address, c.reply[*matched], p.value});
      return;
    }
    ++progress.blocksDone;
    progress.bytesDone += static_cast<std::uint32_t>(stretch.size());
    c.host.OnProgress(progress);
    c.host.ShowStatusLine(FormatPercent(Text(c, text::kVerifyingPercent),
                                        progress.bytesDone * 100u / progress.bytesTotal));
    c.host.ProcessEvents();
  }
}

}  // namespace

LoadOutcome RunBootstrapLoad(LoadContext& c) {
  RunStart(c, RunKind::Bootstrap);
  c.host.ShowStatusLine(Text(c, text::kStarting));
  c.host.ProcessEvents();
  c.worker.SetReceiveCallback(&c.reply);

  // A processor setting outside the four types, or an image the boot-loader
  // cannot write in whole blocks at its own address, would overwrite part of
  // the unit and then fail: refuse before the unit is touched.
  const bool knownLoader = c.loader.size == kSmallLoaderSize || c.loader.size == kLargeLoaderSize;
  const unsigned blockSize = BootLoaderBlockSize(c.loader.size);
  if (!knownLoader || !FitsBootstrapBlocks(c.image, blockSize) ||
      c.loader.image.size() < kImageHeaderSize + BootLoaderSendCount(c.loader.size)) {
    c.run.Fail(LoadState::TargetMismatch);
    return RunEnd(c, RunKind::Bootstrap);
  }
  // A unit without a number could not get one: say so before it is touched.
  if (!SerialCounterLeft(c)) {
    c.run.Fail(LoadState::SerialCounterUsedUp);
    return RunEnd(c, RunKind::Bootstrap);
  }

  if (!c.adapterPresent) {
    c.host.OnPhase(LoadPhase::Prompts);
    AssistedPrompts(c);
  }
  if (!c.run.AbortRequested) {
    c.host.OnPhase(LoadPhase::Download);
    Download(c);
  }
  if (!c.run.AbortRequested) {
    c.host.OnPhase(LoadPhase::Contact);
    Contact(c, blockSize);
  }
  std::vector<Programmed> programmed;
  if (!c.run.AbortRequested) {
    c.host.OnPhase(LoadPhase::Programming);
    programmed = Program(c, blockSize);
  }
  if (c.run.AbortRequested) {
    return RunEnd(c, RunKind::Bootstrap);
  }
  c.host.ShowStatusLine(Text(c, text::kHundredPercentDone));
  if (c.verifyAfterLoad) {
    c.host.OnPhase(LoadPhase::ReadBack);
    ReadBack(c, programmed);
    // The unit is not restarted into an image that differs: RunEnd leaves it
    // without power (adapter) and the line at 1200 baud, as after a failed
    // block, and a new run starts over with the download.
    if (c.run.AbortRequested) return RunEnd(c, RunKind::Bootstrap);
  }
  return FinishBootstrapLoad(c);
}

}  // namespace orv
