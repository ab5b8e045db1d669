// Bootstrap loads that end early: a damaged echo, a damaged unlock block, a
// unit that stops answering, the operator's Stop, Cancel and No, and the
// restarted unit that does not acknowledge the parameter reset.
#include <algorithm>
#include <chrono>
#include <span>
#include <vector>

#include "load_fixture.h"

namespace orv::testing {
namespace {

// Nothing of the image reached the unit.
void ExpectUnitUntouched(const std::vector<std::uint8_t>& before,
                         const std::vector<std::uint8_t>& after) {
  EXPECT_EQ(after, before);
}

struct EchoCase {
  const char* name;
  bool drop;               // else the byte arrives altered
  std::uint64_t position;  // in the echo of the 256 bytes of the small boot-loader
  LoadState state;
  int status;
};

class EchoFault : public LoadRunTest, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(EchoFault, EndsTheRunBeforeAnyBlock) {
  const auto& p = GetParam();
  AttachUnit("sim:delegate,cpu=A1");
  UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadLarge);
  const auto before = UnitMemory();
  FaultToHost(p.position, p.drop, p.drop ? 0 : 0x10);
  LoadContext c = Context(256, true, true);
  const LoadOutcome outcome = RunBootstrapLoad(c);
  EXPECT_EQ(outcome.ending, LoadOutcome::Ending::Failed);
  EXPECT_EQ(outcome.state, p.state);
  EXPECT_EQ(run.loadState, p.state);
  EXPECT_EQ(LastStatusLine(), Text(p.status));
  EXPECT_FALSE(run.PartiallyLoaded);
  EXPECT_FALSE(host->Asked(text::kLoadFailed)) << "with an adapter only the status line reports";
  ExpectUnitUntouched(before, UnitMemory());
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(
    DelegateFirmware, EchoFault,
    ::testing::Values(
        EchoCase{"MissingFirstByte", true, 0, LoadState::NoEcho, text::kNoEcho},
        EchoCase{"MissingByte", true, 100, LoadState::NoEcho, text::kNoEcho},
        EchoCase{"MissingLastByte", true, 255, LoadState::NoEcho, text::kNoEcho},
        EchoCase{"AlteredFirstByte", false, 0, LoadState::EchoMismatch, text::kEchoMismatch},
        EchoCase{"AlteredByte", false, 100, LoadState::EchoMismatch, text::kEchoMismatch},
        EchoCase{"AlteredLastByte", false, 255, LoadState::EchoMismatch, text::kEchoMismatch}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnlockCase {
  const char* name;
  const char* unit;
  std::uint16_t loaderSize;
};

class DamagedUnlockBlock : public LoadRunTest, public ::testing::WithParamInterface<UnlockCase> {};

TEST_P(DamagedUnlockBlock, EndsTheRunBeforeAnyBlockIsWritten) {
  // One bit of an unlock address flipped on the line: the boot-loader would
  // write without a valid unlock sequence and store nothing, its poll would
  // pass wherever the old byte equals the new one, and the old firmware
  // would run on as if the load had worked. (The 7424-byte image needs no
  // lead-in blocks, whose bytes differ from what the unit holds.)
  const auto& p = GetParam();
  AttachUnit(p.unit);
  UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadSmall);
  const auto before = UnitMemory();
  host->onPhase = [&](LoadPhase phase) {
    if (phase != LoadPhase::Contact) return;
    unit->Control([](sim::SimUnit& u, sim::SimTime) {
      // The speed change (2 bytes), the contact probe (6), then 01 00 EA AA F5 55.
      sim::LineFaults faults;
      faults.flip_at[u.cable().to_unit().sent() + 8 + 4] = 0x20;
      u.cable().to_unit().SetFaults(faults);
    });
  };
  LoadContext c = Context(p.loaderSize, true, true);
  RunBootstrapLoad(c);
  EXPECT_EQ(run.loadState, LoadState::NoLoaderContact);
  EXPECT_EQ(LastStatusLine(), Text(text::kNoLoaderContact));
  EXPECT_FALSE(run.PartiallyLoaded);
  ExpectUnitUntouched(before, UnitMemory());
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(DelegateFirmware, DamagedUnlockBlock,
                         ::testing::Values(UnlockCase{"SmallLoader",
                                                      "sim:delegate,cpu=A1,write-cycle-ms=1", 256},
                                           UnlockCase{"LargeLoader", "sim:delegate,cpu=E1", 512}),
                         [](const auto& info) { return std::string(info.param.name); });

// The replies the run tests before it goes on, each damaged on its way to
// the host: the run ends there, and nothing is written past that point.
struct ReplyCase {
  const char* name;
  std::vector<std::uint8_t> request;  // how the write of the request begins
  int ordinal;                        // the how-manieth such write, from 0
  enum { Altered, Missing, Doubled } fault;
  LoadState state;
  // A doubled reply's extra byte comes this long after the request began.
  std::chrono::milliseconds strayAfter{15};
};

class DamagedReplyBeforeGoingOn : public LoadRunTest,
                                  public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(DamagedReplyBeforeGoingOn, EndsTheRun) {
  const auto& p = GetParam();
  AttachUnit("sim:delegate,cpu=E1,write-cycle-ms=1");
  UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadLarge);
  const auto before = UnitMemory();
  int seen = 0;
  unit->Control([&](sim::SimUnit& u, sim::SimTime) {
    u.SetHostWriteWatch(
        [&](sim::SimUnit& v, std::span<const std::uint8_t> bytes, std::uint32_t, sim::SimTime now) {
          if (bytes.size() < p.request.size() ||
              !std::equal(p.request.begin(), p.request.end(), bytes.begin()) || seen++ != p.ordinal)
            return;
          sim::LineFaults faults;
          const std::uint64_t reply = v.cable().to_host().sent();
          if (p.fault == ReplyCase::Altered) faults.flip_at[reply] = 0x01;
          if (p.fault == ReplyCase::Missing) faults.drop_at.insert(reply);
          v.cable().to_host().SetFaults(faults);
          // A byte of the line's own, some character times after the request.
          if (p.fault == ReplyCase::Doubled) v.StrayByteAt(now + p.strayAfter, 0x06);
        });
  });
  LoadContext c = Context(512, true, true);
  const LoadOutcome outcome = RunBootstrapLoad(c);
  unit->Control([](sim::SimUnit& u, sim::SimTime) { u.SetHostWriteWatch({}); });
  ASSERT_EQ(seen, p.ordinal + 1) << "the request never went out";
  EXPECT_EQ(outcome.ending, LoadOutcome::Ending::Failed);
  EXPECT_EQ(outcome.state, p.state);
  if (p.state != LoadState::WriteFailed) {
    EXPECT_FALSE(run.PartiallyLoaded);
    ExpectUnitUntouched(before, UnitMemory());
  }
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(
    Bootstrap, DamagedReplyBeforeGoingOn,
    ::testing::Values(
        // Set page 0, read byte 0: the boot-loader's first byte, exactly once.
        ReplyCase{"ContactByteAltered",
                  {0x01, 0x02, 0x00, 0x01, 0x03, 0x00},
                  0,
                  ReplyCase::Altered,
                  LoadState::NoLoaderContact},
        ReplyCase{"ContactByteDoubled",
                  {0x01, 0x02, 0x00, 0x01, 0x03, 0x00},
                  0,
                  ReplyCase::Doubled,
                  LoadState::NoLoaderContact},
        // The unlock addresses read back.
        ReplyCase{"UnlockAddressAltered",
                  {0x01, 0x02, 0x00, 0x01, 0x03},
                  1,
                  ReplyCase::Altered,
                  LoadState::NoLoaderContact},
        // A fifth byte after the four addresses.
        ReplyCase{"UnlockAddressesAndOneMore",
                  {0x01, 0x02, 0x00, 0x01, 0x03},
                  1,
                  ReplyCase::Doubled,
                  LoadState::NoLoaderContact,
                  std::chrono::milliseconds{50}},
        // The memory test at 0x6000 answers one byte, and the same when
        // asked again: a flipped bit would name the other kind.
        ReplyCase{"TargetCheckAlteredWhenAskedAgain",
                  {0x01, 0x02, 0x60},
                  1,
                  ReplyCase::Altered,
                  LoadState::NoLoaderContact},
        ReplyCase{"TargetCheckDoubled",
                  {0x01, 0x02, 0x60},
                  0,
                  ReplyCase::Doubled,
                  LoadState::NoLoaderContact},
        // The version's two bytes.
        ReplyCase{"VersionByteMissing",
                  {0x01, 0x02, 0xFF, 0x01, 0x03, 0xD4},
                  0,
                  ReplyCase::Missing,
                  LoadState::NoLoaderContact},
        // The first block after the unlock block: only 0x06 acknowledges it.
        ReplyCase{"BlockAnsweredWithAnotherByte",
                  {0x01, 0x00},
                  1,
                  ReplyCase::Altered,
                  LoadState::WriteFailed},
        ReplyCase{
            "BlockAnsweredTwice", {0x01, 0x00}, 1, ReplyCase::Doubled, LoadState::WriteFailed}),
    [](const auto& info) { return std::string(info.param.name); });

// An image whose size is no whole number of the boot-loader's blocks would
// leave its last block unacknowledged after the rest was written: refused
// before a byte reaches the unit. (0x1C00 bytes from 0xE402, check word
// included, is a valid file.)
TEST_F(LoadRunTest, AnImageNoWholeNumberOfBlocksIsRefusedBeforeTheUnitIsTouched) {
  AttachUnit("sim:delegate,cpu=E1");
  UseFirmware(sim::UnitKind::kDelegate, 210, 0xE402);
  ASSERT_TRUE(image);
  const auto before = UnitMemory();
  const std::size_t mark = WireMark();
  LoadContext c = Context(512, true, true);
  const LoadOutcome outcome = RunBootstrapLoad(c);
  EXPECT_EQ(outcome.state, LoadState::TargetMismatch);
  EXPECT_TRUE(SentToUnitSince(mark).empty());
  ExpectUnitUntouched(before, UnitMemory());
  ExpectLineRestored();
}

TEST_F(LoadRunTest, UnitThatStopsAnsweringDuringProgrammingFailsTheWrite) {
  // The cell's write cycle never completes, so the boot-loader never
  // acknowledges the fourth block (two lead-in blocks, then $E180, $E1C0).
  AttachUnit("sim:delegate,cpu=E1,stuck-cell=0xE1C8");
  UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadLarge);
  unsigned acknowledged = 0;
  host->onProgress = [&](const LoadProgress& p) { acknowledged = p.blocksDone; };
  LoadContext c = Context(512, true, true);
  RunBootstrapLoad(c);
  EXPECT_EQ(run.loadState, LoadState::WriteFailed);
  EXPECT_EQ(LastStatusLine(), Text(text::kWriteFailed));
  EXPECT_TRUE(run.PartiallyLoaded);
  EXPECT_EQ(acknowledged, 3u);
  EXPECT_FALSE(host->Asked(text::kRestartByHand));
  ExpectLineRestored();
}

TEST_F(LoadRunTest, StopConfirmedDuringProgrammingWarnsAndEndsTheRun) {
  AttachUnit("sim:delegate,cpu=A1,cable=null-modem,write-cycle-ms=1");
  UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadLarge);
  const auto before = UnitMemory();
  LoadContext c = Context(256, true, false);
  // The operator clicks Stop after the fifth block; the click is handled at
  // the next point where the run lets the window process its events.
  bool clicked = false, stopped = false;
  unsigned lastBlock = 0;
  host->onProgress = [&](const LoadProgress& p) {
    lastBlock = p.blocksDone;
    if (p.blocksDone == 5) clicked = true;
  };
  host->onEvents = [&] {
    if (clicked && !stopped) {
      stopped = true;
      // Re-entrant: only asks, warns and sets the flags.
      EXPECT_EQ(PressStartStop(c).ending, LoadOutcome::Ending::NotStarted);
      EXPECT_TRUE(run.LoadRunning);
    }
  };
  run.target = LoadTarget::Delegate;
  const LoadOutcome outcome = PressStartStop(c);

  ASSERT_TRUE(stopped);
  EXPECT_EQ(outcome.ending, LoadOutcome::Ending::Stopped);
  EXPECT_EQ(run.loadState, LoadState::StoppedByUser);
  EXPECT_EQ(LastStatusLine(), Text(text::kInterrupted));
  // The pump after the ninth block took the click.
  EXPECT_EQ(lastBlock, 9u);
  std::vector<int> tail;
  for (const auto& prompt : host->prompts) tail.push_back(prompt.id);
  ASSERT_GE(tail.size(), 3u);
  EXPECT_EQ(std::vector<int>(tail.end() - 3, tail.end()),
            (std::vector<int>{text::kAreYouSure, text::kPartiallyLoaded, text::kLoadFailed}));
  // The run notices the Stop after the next block's acknowledgement: ten
  // blocks, eight of them lead-in below the load address, were written; the
  // rest of the unit's old image is left.
  const auto after = UnitMemory();
  const std::size_t written = 10 * 16 - (sim::kDelegateLoadLarge & 0xFF);
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + written, image->Content().begin()));
  EXPECT_TRUE(std::equal(after.begin() + written, after.end(), before.begin() + written));
  ExpectLineRestored();
}

struct CancelCase {
  const char* name;
  Answer serialTwoThousand;  // the answer to the question between the prompts
  int cancelledAt;
};

class CancelAtPrompt : public LoadRunTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelAtPrompt, EndsTheRunWithoutTouchingTheUnit) {
  const auto& p = GetParam();
  AttachUnit("sim:delegate,cpu=E1,cable=null-modem");
  UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadLarge);
  const auto before = UnitMemory();
  host->answers[text::kSerialTwoThousandOrHigher] = p.serialTwoThousand;
  host->answers[p.cancelledAt] = Answer::Cancel;
  const std::size_t mark = WireMark();
  LoadContext c = Context(512, true, false);
  const LoadOutcome outcome = RunBootstrapLoad(c);
  EXPECT_EQ(outcome.ending, LoadOutcome::Ending::Stopped);
  EXPECT_EQ(run.loadState, LoadState::NoFailure);
  EXPECT_EQ(LastStatusLine(), Text(text::kInterrupted));
  ASSERT_FALSE(host->prompts.empty());
  EXPECT_EQ(host->prompts.back().id, p.cancelledAt) << "no 466 after a Cancel";
  EXPECT_TRUE(SentToUnitSince(mark).empty());
  ExpectUnitUntouched(before, UnitMemory());
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(
    AssistedPrompts, CancelAtPrompt,
    ::testing::Values(CancelCase{"PowerOff", Answer::Yes, text::kPowerOffConnectCable},
                      CancelCase{"SerialQuestion", Answer::Cancel,
                                 text::kSerialTwoThousandOrHigher},
                      CancelCase{"SelectKey", Answer::Yes, text::kStartWithSelectKey},
                      CancelCase{"CableButton", Answer::No, text::kStartWithCableButton}),
    [](const auto& info) { return std::string(info.param.name); });

struct VersionCase {
  const char* name;
  const char* unit;
  bool asked;  // "write anyway?", answered No
};

class VersionQuestion : public LoadRunTest, public ::testing::WithParamInterface<VersionCase> {};

// Only firmware newer than the file's is asked about; No writes nothing.
TEST_P(VersionQuestion, IsAskedOnlyForNewerFirmwareAndNoWritesNothing) {
  const auto& p = GetParam();
  AttachUnit(p.unit);
  UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadLarge);
  const auto before = UnitMemory();
  host->answers[text::kNewerTargetVersion] = Answer::No;
  LoadContext c = Context(512, true, true);
  const LoadOutcome outcome = RunBootstrapLoad(c);
  ASSERT_EQ(host->Asked(text::kNewerTargetVersion), p.asked);
  if (!p.asked) {
    EXPECT_TRUE(outcome.done()) << int(outcome.state);
    return;
  }
  const auto& question = host->prompts.back().text;
  EXPECT_NE(question.find("2.50"), std::string::npos) << question;
  EXPECT_NE(question.find("2.10"), std::string::npos) << question;
  EXPECT_EQ(run.loadState, LoadState::NoFailure);
  EXPECT_EQ(LastStatusLine(), Text(text::kInterrupted));
  EXPECT_FALSE(run.PartiallyLoaded);
  ExpectUnitUntouched(before, UnitMemory());
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(
    TheUnitsFirmware, VersionQuestion,
    ::testing::Values(VersionCase{"Newer", "sim:delegate,cpu=E1,version=2.50", true},
                      VersionCase{"TheSame", "sim:delegate,cpu=E1,version=2.10", false},
                      VersionCase{"Older", "sim:delegate,cpu=E1,version=2.09", false},
                      // An erased unit reads 0xFFFF: no firmware, nothing to ask.
                      VersionCase{"None", "sim:delegate,cpu=E1,firmware=none", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadRunTest, ParameterResetNotAcknowledgedAfterRestart) {
  AttachUnit("sim:delegate,cpu=A1,write-cycle-ms=1");
  UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadLarge);
  host->resetParameters = true;
  // The new firmware comes up but keeps silent.
  host->onPhase = [&](LoadPhase phase) {
    if (phase == LoadPhase::Restart)
      unit->Control([](sim::SimUnit& u, sim::SimTime) { u.SetMute(true); });
  };
  LoadContext c = Context(256, true, true);
  RunBootstrapLoad(c);
  EXPECT_EQ(run.loadState, LoadState::NoContactAfterRestart);
  EXPECT_EQ(LastStatusLine(), Text(text::kNoContactAfterRestart));
  EXPECT_EQ(UnitMemory(),
            std::vector<std::uint8_t>(image->Content().begin(), image->Content().end()));
  EXPECT_FALSE(host->Asked(text::kReceivedSerial));
  EXPECT_EQ(UnitSerial(), 0u) << "no number is given out after the failure";
  ExpectLineRestored();
}

}  // namespace
}  // namespace orv::testing
