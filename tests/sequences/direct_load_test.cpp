// Direct loads of delegate firmware into a running central unit, through the
// real serial worker.
#include <algorithm>
#include <vector>

#include "load_fixture.h"

namespace orv::testing {
namespace {

constexpr std::uint8_t kFrameStart = 0x01;
constexpr std::uint8_t kFirmwareBlockCommand = 0x0A;

// The delegate firmware the central unit holds.
std::vector<std::uint8_t> HeldImage(sim::RealTimeUnit& unit) {
  std::vector<std::uint8_t> held;
  unit.Control([&](sim::SimUnit& u, sim::SimTime) { held = u.settings().delegate_image; });
  return held;
}

// Unit frames the host sent that carry a firmware block request.
int FirmwareRequests(const std::vector<std::uint8_t>& sent) {
  int requests = 0;
  for (std::size_t i = 0; i + 25 <= sent.size(); ++i) {
    if (sent[i] == kFrameStart && sent[i + 1] == 25 && sent[i + 5] == kFirmwareBlockCommand) {
      ++requests;
      i += 24;
    }
  }
  return requests;
}

class DirectLoadTest : public LoadRunTest {
 protected:
  // Ends a run that got past its checks as soon as it lets the window
  // process events: the start request and one block still go out.
  void StopOnceProgramming(LoadContext& c) {
    host->onEvents = [this, &c] {
      if (run.PartiallyLoaded && run.loadState != LoadState::StoppedByUser) PressStartStop(c);
    };
  }
};

struct ModelCase {
  const char* name;
  const char* centralVersion;
  std::uint32_t loadAddress;  // 0xE300: 7424 bytes, 0xE180: 7808 bytes
  bool fits;
};

class MemoryModel : public DirectLoadTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(MemoryModel, DecidesWhetherTheImageIsSent) {
  const auto& p = GetParam();
  AttachUnit(std::string("sim:central,version=") + p.centralVersion);
  UseFirmware(sim::UnitKind::kDelegate, 210, p.loadAddress);
  LoadContext c = Context(512, false, true);
  StopOnceProgramming(c);
  const std::size_t mark = WireMark();
  RunDirectLoad(c);

  EXPECT_EQ(LastStatusLine(), Text(text::kInterrupted));
  EXPECT_EQ(host->Asked(text::kMemoryModelMismatch), !p.fits);
  EXPECT_EQ(run.PartiallyLoaded, p.fits);
  if (p.fits) {
    EXPECT_EQ(run.loadState, LoadState::StoppedByUser);
    EXPECT_TRUE(host->Asked(text::kPartiallyLoaded));
    EXPECT_EQ(FirmwareRequests(SentToUnitSince(mark)), 2) << "the start request and one block";
  } else {
    EXPECT_EQ(run.loadState, LoadState::NoFailure);
    EXPECT_EQ(FirmwareRequests(SentToUnitSince(mark)), 0);
  }
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(DelegateImages, MemoryModel,
                         ::testing::Values(ModelCase{"Small94", "0.94", 0xE300, true},
                                           ModelCase{"Small109", "1.09", 0xE300, true},
                                           ModelCase{"Small110", "1.10", 0xE300, false},
                                           ModelCase{"Small93", "0.93", 0xE300, false},
                                           ModelCase{"Large110", "1.10", 0xE180, true},
                                           ModelCase{"Large109", "1.09", 0xE180, false},
                                           ModelCase{"Large93", "0.93", 0xE180, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HeldCase {
  const char* name;
  const char* held;
  bool asked;
};

class HeldVersion : public DirectLoadTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldVersion, NewerHeldFirmwareIsReplacedOnlyAfterYes) {
  const auto& p = GetParam();
  AttachUnit(std::string("sim:central,held=") + p.held);
  UseFirmware(sim::UnitKind::kDelegate, 210, 0xE180);
  const auto heldBefore = HeldImage(*unit);
  host->answers[text::kNewerTargetVersion] = Answer::No;
  LoadContext c = Context(512, false, true);
  StopOnceProgramming(c);
  RunDirectLoad(c);

  EXPECT_EQ(host->Asked(text::kNewerTargetVersion), p.asked);
  EXPECT_EQ(run.PartiallyLoaded, !p.asked) << "No leaves the unit's firmware alone";
  EXPECT_EQ(LastStatusLine(), Text(text::kInterrupted));
  if (p.asked) {
    EXPECT_EQ(run.loadState, LoadState::NoFailure);
    const std::string wanted = std::string("version ") + p.held;
    EXPECT_NE(host->prompts.back().text.find(wanted), std::string::npos);
    EXPECT_NE(host->prompts.back().text.find("2.10"), std::string::npos);
  }
  EXPECT_EQ(HeldImage(*unit), heldBefore);
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(DelegateFirmware, HeldVersion,
                         ::testing::Values(HeldCase{"Newer", "2.11", true},
                                           HeldCase{"Same", "2.10", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DirectLoadTest, FailedVerifyKeepsTheOldDelegateFirmware) {
  AttachUnit("sim:central");
  UseFirmware(sim::UnitKind::kDelegate, 210, 0xE180);
  // A byte damaged on its way in: every block is taken, the image's sum no
  // longer holds, and the central unit refuses it at the verify request.
  image->bytes[1000] ^= 0x01;
  const auto heldBefore = HeldImage(*unit);
  ASSERT_FALSE(heldBefore.empty());
  unsigned acknowledged = 0;
  host->onProgress = [&](const LoadProgress& p) { acknowledged = p.blocksDone; };
  LoadContext c = Context(512, false, true);
  RunDirectLoad(c);

  EXPECT_EQ(acknowledged, 489u);
  EXPECT_EQ(run.loadState, LoadState::WriteFailed);
  EXPECT_EQ(LastStatusLine(), Text(text::kWriteFailed));
  EXPECT_FALSE(host->Asked(text::kLoadingDone));
  EXPECT_EQ(HeldImage(*unit), heldBefore);
  ExpectLineRestored();
}

TEST_F(DirectLoadTest, UnacknowledgedBlockEndsTheRun) {
  AttachUnit("sim:central");
  UseFirmware(sim::UnitKind::kDelegate, 210, 0xE180);
  const auto heldBefore = HeldImage(*unit);
  // A byte of the third block is lost: its frame is incomplete and the
  // central unit never answers it.
  host->onPhase = [&](LoadPhase phase) {
    if (phase != LoadPhase::Programming) return;
    unit->Control([](sim::SimUnit& u, sim::SimTime) {
      sim::LineFaults faults;
      faults.drop_at.insert(u.cable().to_unit().sent() + 3 * 25 + 10);
      u.cable().to_unit().SetFaults(faults);
    });
  };
  unsigned acknowledged = 0;
  host->onProgress = [&](const LoadProgress& p) { acknowledged = p.blocksDone; };
  LoadContext c = Context(512, false, true);
  RunDirectLoad(c);
  EXPECT_EQ(acknowledged, 2u);
  EXPECT_EQ(run.loadState, LoadState::WriteFailed);
  EXPECT_EQ(LastStatusLine(), Text(text::kWriteFailed));
  EXPECT_EQ(HeldImage(*unit), heldBefore);
  ExpectLineRestored();
}

TEST_F(DirectLoadTest, StartRequestNotAcknowledgedSendsNoBlock) {
  AttachUnit("sim:central");
  UseFirmware(sim::UnitKind::kDelegate, 210, 0xE180);
  std::size_t mark = 0;
  host->onPhase = [&](LoadPhase phase) {
    if (phase != LoadPhase::Programming) return;
    mark = WireMark();
    unit->Control([](sim::SimUnit& u, sim::SimTime) { u.SetMute(true); });
  };
  LoadContext c = Context(512, false, true);
  RunDirectLoad(c);
  EXPECT_EQ(run.loadState, LoadState::WriteFailed);
  EXPECT_EQ(LastStatusLine(), Text(text::kWriteFailed));
  EXPECT_TRUE(run.PartiallyLoaded);
  EXPECT_EQ(FirmwareRequests(SentToUnitSince(mark)), 1);
  ExpectLineRestored();
}

struct RefusedCase {
  const char* name;
  const char* unit;
  bool adapter;
  LoadState state;
  int status;
};

class RefusedTarget : public DirectLoadTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTarget, EndsBeforeAnythingIsSent) {
  const auto& p = GetParam();
  AttachUnit(p.unit);
  UseFirmware(sim::UnitKind::kDelegate, 210, 0xE180);
  host->answers[text::kDirectLoadPrompt] = Answer::Cancel;
  const std::size_t mark = WireMark();
  LoadContext c = Context(512, false, p.adapter);
  RunDirectLoad(c);
  EXPECT_EQ(run.loadState, p.state);
  EXPECT_EQ(LastStatusLine(), Text(p.status));
  EXPECT_FALSE(run.PartiallyLoaded);
  EXPECT_FALSE(host->Asked(text::kLoadFailed));
  EXPECT_EQ(FirmwareRequests(SentToUnitSince(mark)), 0);
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(
    DelegateFirmware, RefusedTarget,
    ::testing::Values(RefusedCase{"DelegateUnitAnswers", "sim:delegate", true,
                                  LoadState::TargetMismatch, text::kTargetMismatch},
                      RefusedCase{"SilentUnit", "sim:central,mute", true,
                                  LoadState::NoLoaderContact, text::kNoLoaderContact},
                      RefusedCase{"CancelAtThePrompt", "sim:central", false, LoadState::NoFailure,
                                  text::kInterrupted}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::testing
