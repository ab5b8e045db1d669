// The bootstrap load: the unit's processor is started in its bootstrap mode,
// takes our boot-loader into its RAM, and the boot-loader programs the
// firmware into the unit's EEPROM block by block.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "core/text_format.h"
#include "loader/boot_loader.h"
#include "sequences/boot_loader_steps.h"
#include "sequences/finish_bootstrap.h"
#include "sequences/serial_counter.h"
#include "sequences/text_ids.h"

namespace orv {
namespace {

using namespace load_steps;
using namespace load_steps::boot_loader;

constexpr int kBlockAckPolls = 50;
constexpr std::uint8_t kBlockAck = 0x06;

std::string Text(LoadContext& c, int id) {
  return BootstrapText(c, id);
}

// Speed change, contact probe, unlock addresses and their read-back, target
// check and the version question. Leaves AbortRequested set when the run must
// end.
void Contact(LoadContext& c, unsigned blockSize) {
  SpeedChangeAndProbe(c);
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

  const auto kind = TargetCheck(c);
  if (!kind) return;
  if (*kind != c.image.kind) {
    c.run.Fail(LoadState::TargetMismatch);
    return;
  }

  const auto target = ReadTargetVersion(c);
  if (!target) return;
  const std::uint16_t source = c.image.FirmwareVersion();
  // A first byte 0xFF: no firmware in the unit.
  if (*target >> 8 != 0xFF && *target > source) {
    const std::string question =
        FormatVersions(Text(c, text::kNewerTargetVersion), *target, source);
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
                         memorySize, kBootstrapTextCapacity);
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
    if (acked && remaining == 0) c.run.WholeImageWritten = true;
    if (c.run.AbortRequested) break;

    progress.BlockDone(memorySize - remaining, remaining);
  }
  return programmed;
}

// Reads one page's stretch of programmed bytes back. Returns the index of
// the first byte that differs, the stretch's end when all match, or nothing
// when the replies did not all come. The reply stays in the buffer.
std::optional<std::size_t> ReadStretch(LoadContext& c, std::span<const Programmed> stretch) {
  const auto read = ReadPageBytes(c, stretch.front().address, stretch.size());
  if (!read) return std::nullopt;
  for (std::size_t i = 0; i < stretch.size(); ++i) {
    if ((*read)[i] != stretch[i].value) return i;
  }
  return stretch.size();
}

// What the reads of one page's stretch tell.
enum class PageCheck {
  Holds,          // a read gave the file's bytes
  Differs,        // two reads gave the same bytes, not the file's: the unit holds them
  ReadsDisagree,  // no two reads alike: the line, not the memory, is in doubt
  NoReplies,      // no read came back whole
};

// Reads a stretch until one read gives the file's bytes or two reads agree
// on others. A damaged command or reply on the line is not the unit's
// memory: the boot-loader has no framing, so a lost command byte turns the
// bytes after it into other commands and shifts every reply. A stretch that
// differs is read again, and a third time when one of the first two came
// back short. Leaves the agreed bytes in `agreed` when it Differs.
PageCheck CheckStretch(LoadContext& c, std::span<const Programmed> stretch,
                       std::vector<std::uint8_t>& agreed) {
  constexpr int kMostReads = 3;
  std::vector<std::vector<std::uint8_t>> whole;  // the reads that came back complete
  bool shortRead = false;
  for (int read = 0; read < kMostReads; ++read) {
    if (read == 2 && !shortRead) break;
    const std::optional<std::size_t> matched = ReadStretch(c, stretch);
    if (c.run.AbortRequested) return PageCheck::NoReplies;
    if (matched == stretch.size()) return PageCheck::Holds;
    if (!matched) {
      shortRead = true;
      continue;
    }
    std::vector<std::uint8_t> bytes(stretch.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = c.reply[i];
    for (const auto& earlier : whole) {
      if (earlier == bytes) {
        agreed = std::move(bytes);
        return PageCheck::Differs;
      }
    }
    whole.push_back(std::move(bytes));
  }
  return whole.empty() ? PageCheck::NoReplies : PageCheck::ReadsDisagree;
}

// Every programmed byte is read back and compared before the unit is
// restarted: the write blocks carry no check, and the large boot-loader
// polls only the last byte of a page.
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

  std::vector<std::uint8_t> held;
  for (std::size_t s = 0; s + 1 < starts.size(); ++s) {
    const auto stretch = programmed.subspan(starts[s], starts[s + 1] - starts[s]);
    const PageCheck check = CheckStretch(c, stretch, held);
    if (c.run.AbortRequested) return;
    switch (check) {
      case PageCheck::Holds:
        break;
      case PageCheck::Differs:
        for (std::size_t i = 0; i < stretch.size(); ++i) {
          if (held[i] == stretch[i].value) continue;
          c.run.FailVerify(
              {VerifyFinding::Kind::Byte, stretch[i].address, held[i], stretch[i].value});
          return;
        }
        break;
      case PageCheck::ReadsDisagree:
        c.run.FailReadsDisagree(stretch.front().address);
        return;
      case PageCheck::NoReplies:
        c.run.Fail(LoadState::NoLoaderContact);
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

namespace load_steps {

LoadState BootstrapLoadRefusal(LoadContext& c) {
  // A processor setting outside the four types, or an image the boot-loader
  // cannot write in whole blocks at its own address, would overwrite part of
  // the unit and then fail: refuse before the unit is touched.
  if (!BootLoaderUsable(c) || !FitsBootstrapBlocks(c.image, BootLoaderBlockSize(c.loader.size))) {
    return LoadState::TargetMismatch;
  }
  return LoadState::NoFailure;
}

}  // namespace load_steps

LoadOutcome RunBootstrapLoad(LoadContext& c) {
  RunStart(c, RunKind::Bootstrap);
  c.host.ShowStatusLine(Text(c, text::kStarting));
  c.host.ProcessEvents();
  c.worker.SetReceiveCallback(&c.reply);

  if (const LoadState refusal = BootstrapLoadRefusal(c); refusal != LoadState::NoFailure) {
    c.run.Fail(refusal);
    return RunEnd(c, RunKind::Bootstrap);
  }
  const unsigned blockSize = BootLoaderBlockSize(c.loader.size);
  // A unit without a number could not get one: say so before it is touched.
  // A unit that has one needs none, so the operator may go on.
  if (!SerialCounterLeft(c)) {
    const std::string warning =
        FormatName(Text(c, text::kCounterUsedUpAtStart), SerialCounterWords(c.texts, c.image.kind));
    if (c.host.Ask(warning, message_flags::kWarnYesNo) != Answer::Yes) {
      c.run.AbortRequested = true;
      return RunEnd(c, RunKind::Bootstrap);
    }
  }

  StartBootLoader(c);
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
    // Every byte checked: the status line says so through the restart.
    c.host.ShowStatusLine(Text(c, text::kHundredPercentDone));
  }
  return FinishBootstrapLoad(c);
}

}  // namespace orv
