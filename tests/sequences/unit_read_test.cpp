// Reading a unit through the boot-loader: into a file, against a file, and
// as the backup before a load. The unit's memory never changes, a read that
// ends done leaves the file of that memory, and any other ending leaves no
// file.
#include <algorithm>
#include <atomic>

#include "core/text_format.h"
#include "load_fixture.h"
#include "sequences/unit_read.h"

namespace orv::testing {
namespace {

// The whole external EEPROM and its first bus address.
struct Eeprom {
  std::vector<std::uint8_t> cells;
  std::uint32_t base = 0;

  std::vector<std::uint8_t> From(std::uint32_t first) const {
    return {cells.begin() + (first - base), cells.end()};
  }
};

class UnitReadTest : public LoadRunTest {
 protected:
  Eeprom UnitEeprom() {
    Eeprom e;
    unit->Control([&](sim::SimUnit& u, sim::SimTime) {
      e.cells = u.eeprom().contents();
      e.base = u.eeprom_base();
    });
    return e;
  }
  void SetUnitBytes(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    unit->Control([&](sim::SimUnit& u, sim::SimTime) {
      u.eeprom().SetContents(address - u.eeprom_base(), bytes);
    });
  }
  // A read needs no firmware file: its context holds an empty one.
  LoadContext ReadContext(std::uint16_t loaderSize, bool protectEeprom, bool adapter) {
    if (!image) image.emplace();
    return Context(loaderSize, protectEeprom, adapter);
  }
  // Every file in the test's folder but the settings and their lock.
  std::vector<std::string> FilesLeft(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      const bool settings = entry.path().filename().string().starts_with("OrvLoader.reg");
      if (entry.is_regular_file() && !settings) {
        names.push_back(entry.path().lexically_relative(folder).string());
      }
    }
    return names;
  }
  bool SentSetPage(std::size_t mark, std::uint8_t page) {
    const auto sent = SentToUnitSince(mark);
    const std::uint8_t command[] = {0x01, 0x02, page};
    return std::search(sent.begin(), sent.end(), std::begin(command), std::end(command)) !=
           sent.end();
  }
};

struct ReadCase {
  const char* name;
  const char* unit;
  std::uint16_t loaderSize;
  bool protectEeprom;
  bool adapter;
  FirmwareKind kind;
  std::uint32_t first;
};

class ReadOfAUnit : public UnitReadTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadOfAUnit, GivesTheFileOfItsMemoryAndLeavesTheUnitAsItWas) {
  const auto& p = GetParam();
  AttachUnit(p.unit);
  // Something in the external EEPROM behind the on-chip EEPROM's window (two
  // words that keep the image's sum): a processor without on-chip EEPROM
  // shows it, one with it hides it.
  if (p.kind == FirmwareKind::Central) SetUnitBytes(0xB6F0, {0x5A, 0x5B, 0xA5, 0xA3});
  const Eeprom before = UnitEeprom();
  const auto out = dir / "unit.BIN";
  LoadContext c = ReadContext(p.loaderSize, p.protectEeprom, p.adapter);
  const std::size_t mark = WireMark();
  UnitRead read;
  const LoadOutcome outcome = RunRead(c, out, read);

  ASSERT_TRUE(outcome.done()) << int(outcome.state);
  EXPECT_EQ(LastStatusLine(), Text(text::kReadingDone));
  const auto file = ReadFirmwareFile(out);
  ASSERT_TRUE(file.ok()) << DescribeFault(file.fault());
  EXPECT_EQ(file.image().kind, p.kind);
  EXPECT_EQ(file.image().LoadAddress(), p.first);
  auto expected = before.From(p.first);
  if (p.protectEeprom && p.kind == FirmwareKind::Central) {
    std::fill_n(expected.begin() + (kOnChipEepromFirst - p.first),
                kOnChipEepromEnd - kOnChipEepromFirst, 0xFF);
  }
  const auto content = file.image().Content();
  EXPECT_TRUE(std::ranges::equal(content, expected));
  EXPECT_EQ(file.image().FirmwareVersion(), p.kind == FirmwareKind::Central ? 210 : 200);
  EXPECT_EQ(SentSetPage(mark, 0xB6), p.kind == FirmwareKind::Central && !p.protectEeprom);

  EXPECT_EQ(UnitEeprom().cells, before.cells);
  EXPECT_EQ(UnitSerial(), 1234u);
  EXPECT_EQ(read.serialNumber, 1234u);
  bool askedRestart = false;
  for (const auto& prompt : host->prompts) {
    EXPECT_NE(prompt.id, text::kRestartByHand) << "a read is no load";
    askedRestart |= prompt.text == Text(text::kRestartByHandAfterRead);
  }
  EXPECT_EQ(askedRestart, !p.adapter);
  EXPECT_EQ(FilesLeft(dir), std::vector<std::string>{"unit.BIN"});
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(
    Units, ReadOfAUnit,
    ::testing::Values(ReadCase{"DelegateLargeLoader", "sim:delegate,cpu=E1,serial=1234", 512, true,
                               true, FirmwareKind::Delegate, 0xE180},
                      ReadCase{"DelegateSmallLoaderByHand",
                               "sim:delegate,cpu=A0,serial=1234,cable=null-modem", 256, false,
                               false, FirmwareKind::Delegate, 0xE180},
                      ReadCase{"CentralOnChipEepromLeftOut", "sim:central,cpu=E1,serial=1234", 512,
                               true, true, FirmwareKind::Central, 0x8000},
                      ReadCase{"CentralWithoutOnChipEeprom", "sim:central,cpu=E0,serial=1234", 512,
                               false, true, FirmwareKind::Central, 0x8000}),
    [](const auto& info) { return std::string(info.param.name); });

// A USB adapter pulled out: after `bytes` written, every call finds the
// device gone, as the platform's ports report it.
class PulledPort final : public serial::Port {
 public:
  PulledPort(std::unique_ptr<serial::Port> inner, std::size_t bytes)
      : inner_(std::move(inner)), left_(bytes) {}

  serial::PortCapabilities Capabilities() const override { return inner_->Capabilities(); }
  serial::PortStatus SetLineSpeed(std::uint32_t baud, bool rts) override {
    return gone_ ? Gone() : inner_->SetLineSpeed(baud, rts);
  }
  serial::PortStatus SetModemLine(serial::ModemLine line, bool on) override {
    return gone_ ? Gone() : inner_->SetModemLine(line, on);
  }
  serial::PortStatus StartWrite(std::span<const std::uint8_t> bytes) override {
    if (!gone_ && bytes.size() <= left_) {
      left_ -= bytes.size();
      return inner_->StartWrite(bytes);
    }
    gone_ = true;
    return Gone();
  }
  serial::WriteState PollWrite(serial::PortStatus* failure) override {
    if (!gone_) return inner_->PollWrite(failure);
    if (failure) *failure = Gone();
    return serial::WriteState::kFailed;
  }
  serial::PortStatus Purge(serial::PortQueue queue) override {
    return gone_ ? Gone() : inner_->Purge(queue);
  }
  serial::PortStatus ArmEvents(std::uint32_t mask) override { return inner_->ArmEvents(mask); }
  serial::EventPoll PollEvents() override {
    if (gone_) return {serial::EventPoll::State::kGone, 0, Gone()};
    return inner_->PollEvents();
  }
  serial::PortStatus RearmEvents() override { return gone_ ? Gone() : inner_->RearmEvents(); }
  void DisarmEvents() override { inner_->DisarmEvents(); }
  serial::ReadResult ReadByte() override {
    if (gone_) return {serial::ReadResult::State::kGone, 0, Gone()};
    return inner_->ReadByte();
  }
  serial::PortStatus ClearError() override { return gone_ ? Gone() : inner_->ClearError(); }
  void OnOperatorStep(serial::OperatorStep step) override { inner_->OnOperatorStep(step); }
  void Close() override { inner_->Close(); }

 private:
  static serial::PortStatus Gone() {
    return {serial::PortErrc::kGone, 0, "the device has gone away"};
  }

  std::unique_ptr<serial::Port> inner_;
  std::size_t left_;
  std::atomic<bool> gone_{false};
};

enum class Failure { Stop, LineLost, PortPulled, FolderMissing };

struct FailedReadCase {
  const char* name;
  Failure failure;
  LoadState state;
  int text;  // the status line it ends with
};

class FailedRead : public UnitReadTest, public ::testing::WithParamInterface<FailedReadCase> {
 protected:
  // The worker again, on a port that goes after `bytes`.
  void PullPortAfter(std::size_t bytes) {
    worker.reset();
    serial::SerialOptions options;
    options.port_names = [](std::string_view) -> std::optional<std::string> { return "unit"; };
    options.open_port = [held = unit, bytes](std::string_view, Clock&) {
      return serial::PortOpenResult{std::make_unique<PulledPort>(sim::MakeSimPort(held), bytes),
                                    {}};
    };
    options.clock = clock;
    worker = std::make_unique<serial::serialcomm>(options);
    ASSERT_TRUE(worker->EnsurePortOpen(9));
  }
};

TEST_P(FailedRead, LeavesNoFileAndTheUnitAsItWas) {
  const auto& p = GetParam();
  AttachUnit("sim:delegate,cpu=E1,serial=1234");
  const Eeprom before = UnitEeprom();
  auto out = dir / "unit.BIN";
  unsigned pages = 0;
  switch (p.failure) {
    case Failure::Stop:
      host->onProgress = [&](const LoadProgress&) {
        if (++pages == 3) RequestStop(run, *host, *texts);
      };
      break;
    case Failure::LineLost:
      // Every reply of the read lost on the line.
      host->onPhase = [&](LoadPhase phase) {
        if (phase != LoadPhase::Read) return;
        unit->Control([](sim::SimUnit& u, sim::SimTime) {
          sim::LineFaults faults;
          faults.drop_rate = 1.0;
          u.cable().to_host().SetFaults(faults);
        });
      };
      break;
    case Failure::PortPulled:
      // The download, the contact exchange and a page and a half of the
      // read reach the unit.
      PullPortAfter(511 + 23 + 600);
      break;
    case Failure::FolderMissing:
      out = dir / "no-such-folder" / "unit.BIN";
      break;
  }
  LoadContext c = ReadContext(512, true, true);
  const std::size_t mark = WireMark();
  UnitRead read;
  const LoadOutcome outcome = RunRead(c, out, read);

  EXPECT_FALSE(outcome.done());
  EXPECT_EQ(outcome.state, p.state);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(FilesLeft(dir).empty());
  EXPECT_EQ(UnitEeprom().cells, before.cells);
  EXPECT_EQ(worker->PortLost(), p.failure == Failure::PortPulled);
  if (p.failure == Failure::FolderMissing) {
    EXPECT_TRUE(SentToUnitSince(mark).empty()) << "the unit was touched for a file never to be";
    EXPECT_TRUE(read.fileError.has_value());
  }
  EXPECT_EQ(LastStatusLine(), Text(p.text));
  if (p.failure != Failure::PortPulled) ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, FailedRead,
    ::testing::Values(FailedReadCase{"Stopped", Failure::Stop, LoadState::StoppedByUser,
                                     text::kReadInterrupted},
                      FailedReadCase{"LineLost", Failure::LineLost, LoadState::NoLoaderContact,
                                     text::kNoLoaderContact},
                      FailedReadCase{"PortPulled", Failure::PortPulled, LoadState::NoLoaderContact,
                                     text::kNoLoaderContact},
                      FailedReadCase{"FolderMissing", Failure::FolderMissing,
                                     LoadState::FileNotWritten, text::kFileNotWritten}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply byte damaged once on the line is not taken for the unit's memory.
TEST_F(UnitReadTest, ReadTakesAStretchOnlyWhenTwoReadsAgree) {
  AttachUnit("sim:delegate,cpu=E1");
  const Eeprom before = UnitEeprom();
  host->onPhase = [&](LoadPhase phase) {
    if (phase == LoadPhase::Read) FaultToHost(1000, false, 0x04);
  };
  LoadContext c = ReadContext(512, true, true);
  UnitRead read;
  ASSERT_TRUE(RunRead(c, dir / "unit.BIN", read).done());
  EXPECT_EQ(read.memory, before.From(0xE180));
}

// A byte the line loses or damages can make a write block or a memory test
// of what follows. The read's fillers and page copies keep such a block from
// arming the boot-loader and a memory test out of its RAM; one that arms it
// all the same ends the read at once.
struct ForgedBlockCase {
  const char* name;
  std::vector<std::uint64_t> lost;       // host bytes, counted from the read's first
  std::optional<std::uint64_t> flipped;  // bit 1: a set page's 0x02 becomes a write block's 0x00
  bool done;
};

class ForgedWriteBlock : public UnitReadTest,
                         public ::testing::WithParamInterface<ForgedBlockCase> {};

TEST_P(ForgedWriteBlock, NeverLetsTheBootLoaderProgramAndEndsTheReadOnceItCould) {
  const auto& p = GetParam();
  AttachUnit("sim:delegate,cpu=E1");
  const Eeprom before = UnitEeprom();
  std::size_t mark = 0;
  host->onPhase = [&](LoadPhase phase) {
    if (phase != LoadPhase::Read) return;
    mark = WireMark();
    unit->Control([&](sim::SimUnit& u, sim::SimTime) {
      sim::LineFaults faults;
      const std::uint64_t first = u.cable().to_unit().sent();
      for (std::uint64_t at : p.lost) faults.drop_at.insert(first + at);
      if (p.flipped) faults.flip_at[first + *p.flipped] = 0x02;
      u.cable().to_unit().SetFaults(faults);
    });
  };
  LoadContext c = ReadContext(512, true, true);
  UnitRead read;
  const LoadOutcome outcome = RunRead(c, dir / "unit.BIN", read);

  EXPECT_EQ(outcome.done(), p.done) << int(outcome.state);
  EXPECT_EQ(std::filesystem::exists(dir / "unit.BIN"), p.done);
  EXPECT_EQ(UnitEeprom().cells, before.cells);
  if (p.done) {
    EXPECT_EQ(read.memory, before.From(0xE180));
  } else {
    EXPECT_EQ(outcome.state, LoadState::NoLoaderContact);
    // Two page requests at most: the damaged one and the one that saw it.
    EXPECT_LT(SentToUnitSince(mark).size(), 2 * 400u);
  }
}

// The first stretch, 0xE180-0xE1FF, goes as 01 02 E1 E1, 128 reads and the
// look at the boot-loader (01 02 00 00 01 03 00 00 01 03 06): 399 bytes,
// sent twice; the next page's request starts 01 02 E2 E2 01 03 00 00 at
// byte 798: 01 02 E2 E2 01 03 00 00 01 03 01 01 03 02.
INSTANTIATE_TEST_SUITE_P(
    OnTheLine, ForgedWriteBlock,
    ::testing::Values(
        ForgedBlockCase{"ReadOfOffsetZeroLosesItsCommand", {798 + 5}, std::nullopt, true},
        // Then 01 01 01 is a memory test where the page points.
        ForgedBlockCase{"PageByteAndAReadCommandLost", {798 + 2, 798 + 9}, std::nullopt, true},
        ForgedBlockCase{"SetPageBecomesAWriteBlock", {}, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct CompareCase {
  const char* name;
  sim::UnitKind fileKind;
  std::uint32_t fileLoad;
  bool weakByte;  // the unit holds one byte the file does not
  LoadState state;
};

class CompareWithAFile : public UnitReadTest, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(CompareWithAFile, TellsWhetherTheUnitHoldsItAndWhereNot) {
  const auto& p = GetParam();
  AttachUnit("sim:delegate,cpu=E1,version=2.10");
  UseFirmware(p.fileKind, 210, p.fileLoad);
  if (p.weakByte) {
    SetUnitBytes(kMidPage,
                 {static_cast<std::uint8_t>(image->Content()[kMidPage - p.fileLoad] ^ 1)});
  }
  const Eeprom before = UnitEeprom();
  LoadContext c = Context(512, true, true);
  UnitRead read;
  const LoadOutcome outcome = RunCompare(c, read);

  EXPECT_EQ(outcome.done(), p.state == LoadState::NoFailure);
  EXPECT_EQ(outcome.state, p.state);
  EXPECT_EQ(UnitEeprom().cells, before.cells);
  if (p.state == LoadState::NoFailure) {
    EXPECT_EQ(LastStatusLine(), Text(text::kUnitHoldsFile));
  } else if (p.state == LoadState::UnitDiffers) {
    const std::uint8_t file = image->Content()[kMidPage - p.fileLoad];
    ASSERT_EQ(read.differences.size(), 1u);
    EXPECT_EQ(read.differences[0].address, kMidPage);
    EXPECT_EQ(read.differences[0].length, 1u);
    EXPECT_EQ(read.differences[0].unitBytes, std::vector<std::uint8_t>{std::uint8_t(file ^ 1)});
    ASSERT_TRUE(outcome.finding);
    EXPECT_EQ(outcome.finding->address, kMidPage);
    EXPECT_EQ(LastStatusLine(), FormatVerifyMismatch(Text(text::kUnitDiffers), kMidPage,
                                                     std::uint8_t(file ^ 1), file));
  } else {
    EXPECT_EQ(LastStatusLine(), Text(text::kTargetMismatch));
  }
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(Files, CompareWithAFile,
                         ::testing::Values(CompareCase{"Holds", sim::UnitKind::kDelegate, 0xE180,
                                                       false, LoadState::NoFailure},
                                           CompareCase{"WeakByte", sim::UnitKind::kDelegate, 0xE180,
                                                       true, LoadState::UnitDiffers},
                                           CompareCase{"OtherKind", sim::UnitKind::kCentral, 0x8000,
                                                       false, LoadState::TargetMismatch}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnitReadTest, BackupKeepsWhatTheUnitHeldBeforeTheLoadWritesAnything) {
  AttachUnit("sim:delegate,cpu=E1,serial=1234,version=2.00");
  UseFirmware(sim::UnitKind::kDelegate, 210, 0xE180);
  const Eeprom before = UnitEeprom();
  LoadContext c = Context(512, true, true);
  c.backup = BackupRequest{dir / "backups", "COM9", "2026-12-11T17:07:50+0100"};
  std::vector<LoadPhase> phases;
  host->onPhase = [&](LoadPhase phase) { phases.push_back(phase); };
  const LoadOutcome outcome = RunLoad(c);

  ASSERT_TRUE(outcome.done()) << int(outcome.state);
  const auto backup = dir / "backups" / "00001234_20261211-170750.BIN";
  ASSERT_EQ(outcome.backupFile, backup.string());
  const auto file = ReadFirmwareFile(backup);
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE(std::ranges::equal(file.image().Content(), before.From(0xE180)));
  EXPECT_EQ(file.image().FirmwareVersion(), 200);
  EXPECT_TRUE(std::ranges::equal(UnitEeprom().From(0xE180), image->Content()));
  // The read comes whole before the first block.
  const auto read = std::ranges::find(phases, LoadPhase::Read);
  EXPECT_LT(read, std::ranges::find(phases, LoadPhase::Programming));
  EXPECT_EQ(LastStatusLine(), Text(text::kLoadingDone) + " " +
                                  FormatName(Text(text::kBackupSaved), backup.filename().string()));
}

TEST_F(UnitReadTest, FailedBackupEndsTheLoadBeforeAnythingIsWritten) {
  AttachUnit("sim:delegate,cpu=E1,serial=1234,version=2.00");
  UseFirmware(sim::UnitKind::kDelegate, 210, 0xE180);
  const Eeprom before = UnitEeprom();
  LoadContext c = Context(512, true, true);
  c.backup = BackupRequest{dir / "backups", "COM9", "2026-12-11T17:07:50+0100"};
  bool programmed = false;
  host->onPhase = [&](LoadPhase phase) { programmed |= phase == LoadPhase::Programming; };
  unsigned pages = 0;
  host->onProgress = [&](const LoadProgress&) {
    if (++pages == 3) RequestStop(run, *host, *texts);
  };
  const LoadOutcome outcome = RunLoad(c);

  EXPECT_FALSE(outcome.done());
  EXPECT_TRUE(outcome.backupFailed);
  EXPECT_EQ(outcome.state, LoadState::StoppedByUser);
  EXPECT_FALSE(programmed);
  EXPECT_EQ(UnitEeprom().cells, before.cells);
  EXPECT_TRUE(FilesLeft(dir / "backups").empty());
  const std::string text = FormatName(Text(text::kBackupFailed), Text(text::kReadInterrupted));
  EXPECT_EQ(LastStatusLine(), text);
  EXPECT_EQ(OutcomeText(*texts, outcome, FirmwareKind::Delegate, 512), text);
  ExpectLineRestored();
}

TEST(BackupFileName, CarriesTheSerialNumberOrThePortAndTheTime) {
  struct Case {
    std::optional<std::uint32_t> serial;
    const char* port;
    const char* name;
  };
  for (const Case& c : {
           Case{1234u, "COM3", "00001234_20261211-170750.BIN"},
           Case{0u, "COM3", "COM3_20261211-170750.BIN"},
           Case{0xFFFFFEu, "/dev/ttyUSB0", "dev_ttyUSB0_20261211-170750.BIN"},
           Case{std::nullopt, "sim:delegate,cpu=E1", "sim_delegate_cpu_E1_20261211-170750.BIN"},
       }) {
    EXPECT_EQ(BackupFileName(c.serial, c.port, "2026-12-11T17:07:50+0100"), c.name);
  }
}

TEST(DifferingRanges, RunsOfDifferingBytesWithTheirFirstBytes) {
  std::vector<std::uint8_t> file(40, 0x11), unit = file;
  unit[2] = 0x22;
  for (int i = 10; i < 30; ++i) unit[i] = static_cast<std::uint8_t>(0x40 + i);
  const auto ranges = DifferingRanges(0xE000, unit, file);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].address, 0xE002);
  EXPECT_EQ(ranges[0].length, 1u);
  EXPECT_EQ(ranges[1].address, 0xE00A);
  EXPECT_EQ(ranges[1].length, 20u);
  EXPECT_EQ(ranges[1].unitBytes,
            (std::vector<std::uint8_t>{0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51}));
  EXPECT_EQ(ranges[1].fileBytes, std::vector<std::uint8_t>(8, 0x11));
  EXPECT_TRUE(DifferingRanges(0xE000, file, file).empty());
}

}  // namespace
}  // namespace orv::testing
