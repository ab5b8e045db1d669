// The end of a bootstrap load: the serial-number counter at the top of its
// range and a store that cannot record it, a Stop once every block is
// acknowledged, and the texts held in 512 characters to the end.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "core/setting_names.h"
#include "core/text_format.h"
#include "load_fixture.h"
#include "sequences/serial_counter.h"
#include "serial/sercom.h"

namespace orv::testing {
namespace {

struct CounterCase {
  const char* name;
  sim::UnitKind kind;
  std::int32_t counter;
  std::optional<std::uint32_t> given;  // none: the counter is used up
};

class CounterAtTheTop : public LoadRunTest, public ::testing::WithParamInterface<CounterCase> {};

std::vector<std::uint8_t> Bytes(const FirmwareImage& image) {
  return {image.Content().begin(), image.Content().end()};
}

// The unit gets the next number that reads back as a number. A used-up
// counter is told at Start; the operator may load on, and the unit then
// holds its firmware but no number, and the run says why.
TEST_P(CounterAtTheTop, GivesTheLastNumbersThenLoadsWithoutANumber) {
  const auto& p = GetParam();
  const bool central = p.kind == sim::UnitKind::kCentral;
  AttachUnit(central ? "sim:central,cpu=E1" : "sim:delegate,cpu=E1");
  UseFirmware(p.kind, 220, central ? sim::kCentralLoad : sim::kDelegateLoadLarge);
  const std::string_view counter =
      central ? kSettingNames.centralSerial : kSettingNames.delegateSerial;
  const std::string words =
      SerialCounterWords(*texts, central ? FirmwareKind::Central : FirmwareKind::Delegate);
  ASSERT_TRUE(settings->WriteInteger(counter, p.counter).ok());
  LoadContext c = Context(512, true, true);
  const LoadOutcome outcome = RunBootstrapLoad(c);

  EXPECT_EQ(UnitMemory(), Bytes(*image));
  if (p.given) {
    EXPECT_TRUE(outcome.done()) << "state " << int(outcome.state);
    EXPECT_FALSE(host->Asked(text::kCounterUsedUpAtStart));
    EXPECT_EQ(UnitSerial(), *p.given);
    EXPECT_EQ(*settings->ReadInteger(counter), static_cast<std::int32_t>(*p.given));
    ASSERT_TRUE(host->Asked(text::kReceivedSerial));
    EXPECT_EQ(host->prompts.back().text, FormatSerialNumber(Text(text::kReceivedSerial), *p.given));
  } else {
    ASSERT_FALSE(host->prompts.empty());
    EXPECT_EQ(host->prompts.front().text, FormatName(Text(text::kCounterUsedUpAtStart), words));
    EXPECT_EQ(host->prompts.front().flags, message_flags::kWarnYesNo);
    EXPECT_EQ(outcome.ending, LoadOutcome::Ending::Failed);
    EXPECT_EQ(outcome.state, LoadState::SerialCounterUsedUp);
    EXPECT_EQ(LastStatusLine(), FormatName(Text(text::kSerialCounterUsedUp), words));
    // Named in words, never by the setting's key.
    EXPECT_EQ(LastStatusLine().find(counter), std::string::npos);
    EXPECT_EQ(UnitSerial(), 0u);
    EXPECT_EQ(*settings->ReadInteger(counter), p.counter);
  }
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(
    SerialCounter, CounterAtTheTop,
    ::testing::Values(
        CounterCase{"BelowTheNoNumberMark", sim::UnitKind::kDelegate, 0xFFFFFD, 0xFFFFFF},
        CounterCase{"AtTheNoNumberMark", sim::UnitKind::kDelegate, 0xFFFFFE, 0xFFFFFF},
        CounterCase{"UsedUp", sim::UnitKind::kDelegate, 0xFFFFFF, std::nullopt},
        // A registry DWORD above 0x7FFFFFFF reads back negative.
        CounterCase{"DwordFarAboveTheRange", sim::UnitKind::kDelegate, -1, std::nullopt},
        CounterCase{"CentralUsedUp", sim::UnitKind::kCentral, 0xFFFFFF, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// With a used-up counter the warning at Start lets the operator decide: No
// ends the run before the unit is touched; a unit that has its number needs
// no new one and loads to "Loading done!".
TEST_F(LoadRunTest, AUsedUpCounterIsToldAtStartAndNumberedUnitsStillLoad) {
  AttachUnit("sim:delegate,cpu=E1,serial=1234");
  UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadLarge);
  ASSERT_TRUE(settings->WriteInteger(kSettingNames.delegateSerial, 0xFFFFFF).ok());
  const auto before = UnitMemory();
  host->answers[text::kCounterUsedUpAtStart] = Answer::No;
  const std::size_t mark = WireMark();
  LoadContext refused = Context(512, true, true);
  const LoadOutcome no = RunBootstrapLoad(refused);
  EXPECT_EQ(no.ending, LoadOutcome::Ending::Stopped);
  EXPECT_EQ(LastStatusLine(), Text(text::kInterrupted));
  EXPECT_TRUE(SentToUnitSince(mark).empty());
  EXPECT_EQ(UnitMemory(), before);
  ExpectLineRestored();

  host->answers.erase(text::kCounterUsedUpAtStart);
  LoadContext c = Context(512, true, true);
  const LoadOutcome yes = RunBootstrapLoad(c);
  EXPECT_TRUE(yes.done());
  EXPECT_EQ(UnitMemory(), Bytes(*image));
  EXPECT_EQ(UnitSerial(), 1234u);
  EXPECT_EQ(host->prompts.back().text, FormatSerialNumber(Text(text::kKeptSerial), 1234));
}

// Another copy of the program took the last number while this load ran: the
// unit is programmed, but no number goes out for it.
TEST_F(LoadRunTest, CounterUsedUpDuringTheLoadSendsNoNumber) {
  AttachUnit("sim:delegate,cpu=E1");
  UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadLarge);
  std::size_t mark = 0;
  host->onPhase = [&](LoadPhase phase) {
    if (phase != LoadPhase::SerialNumber) return;
    ASSERT_TRUE(settings->WriteInteger(kSettingNames.delegateSerial, 0xFFFFFF).ok());
    mark = WireMark();
  };
  LoadContext c = Context(512, true, true);
  const LoadOutcome outcome = RunBootstrapLoad(c);
  EXPECT_EQ(outcome.state, LoadState::SerialCounterUsedUp);
  EXPECT_EQ(LastStatusLine(), FormatName(Text(text::kSerialCounterUsedUp),
                                         SerialCounterWords(*texts, FirmwareKind::Delegate)));
  // Only the Identify request went out.
  const auto sent = SentToUnitSince(mark);
  EXPECT_EQ(sent.size(), serial::kFrameOverhead + 1);
  EXPECT_EQ(UnitSerial(), 0u);
  EXPECT_FALSE(host->Asked(text::kReceivedSerial));
  ExpectLineRestored();
}

// A settings file marked read-only: the store is found unusable before the
// unit is sent a number, so the unit holds its firmware and no number, and
// the next load cannot give a number twice. The end says so in the
// operator's language; it is no failed load (no 466 without an adapter).
TEST_F(LoadRunTest, ACounterThatCannotBeSavedLeavesTheUnitUnnumbered) {
  auto swedish = LoadLanguageLibrary(LanguageLibraryFileName("swedish"));
  ASSERT_TRUE(swedish.ok()) << swedish.error().message;
  texts = std::move(swedish).value();
  AttachUnit("sim:delegate,cpu=E1,cable=null-modem");
  UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadLarge);
  ASSERT_TRUE(settings->WriteInteger(kSettingNames.delegateSerial, 41).ok());
  const auto file = dir / "OrvLoader.reg";
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  LoadContext c = Context(512, true, false);
  const LoadOutcome outcome = RunBootstrapLoad(c);
  ::chmod(file.c_str(), 0644);

  EXPECT_EQ(outcome.ending, LoadOutcome::Ending::Failed);
  EXPECT_EQ(outcome.state, LoadState::SerialCounterNotSaved);
  EXPECT_EQ(UnitMemory(), Bytes(*image));
  EXPECT_EQ(UnitSerial(), 0u);
  EXPECT_EQ(*settings->ReadInteger(kSettingNames.delegateSerial), 41);
  EXPECT_FALSE(host->Asked(text::kReceivedSerial));
  EXPECT_FALSE(host->Asked(text::kLoadFailed));
  EXPECT_EQ(LastStatusLine(), FormatName(Text(text::kSerialCounterNotSaved),
                                         SerialCounterWords(*texts, FirmwareKind::Delegate)));
  EXPECT_NE(LastStatusLine(), Text(text::kSerialWriteFailed));
  ExpectLineRestored();
}

// The settings' lock is shared by every copy of the program: held while the
// unit is spoken to, it would keep every other copy waiting on this unit.
TEST_F(LoadRunTest, TheSettingsAreNotLockedWhileTheUnitIsNumbered) {
  AttachUnit("sim:delegate,cpu=E1");
  UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadLarge);
  const auto lockFile = dir / "OrvLoader.reg.lock";
  bool numbering = false, looked = false;
  host->onPhase = [&](LoadPhase phase) { numbering = phase == LoadPhase::SerialNumber; };
  host->onEvents = [&] {
    // The waits for the unit's replies let the window (here: this) run.
    if (!numbering || !host->statusWindow || *host->statusWindow != Text(text::kWritingSerial))
      return;
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the settings stay locked while the unit "
                                                    "is numbered";
    ::close(fd);
    looked = true;
  };
  LoadContext c = Context(512, true, true);
  EXPECT_TRUE(RunBootstrapLoad(c).done());
  EXPECT_TRUE(looked);
  EXPECT_EQ(UnitSerial(), 1000u);
}

// The unit stored its number but its acknowledgement was lost on the line:
// asked again, it names the number, which is then its own; a unit that
// stored nothing gives the number back to the counter.
TEST_F(LoadRunTest, ALostAcknowledgementIsCheckedWithTheUnitBeforeTheNumberGoesBack) {
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "the unit stored the number" : "the unit stored nothing");
    AttachUnit("sim:delegate,cpu=E1");
    UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadLarge);
    ASSERT_TRUE(settings->WriteInteger(kSettingNames.delegateSerial, 41).ok());
    host->onPhase = [&](LoadPhase phase) {
      if (phase != LoadPhase::SerialNumber) return;
      unit->Control([stored](sim::SimUnit& u, sim::SimTime) {
        // After the Identify request and its 16-byte reply: the first byte
        // of the acknowledgement lost, or the write's last (check) byte
        // damaged, so the unit refuses the frame.
        sim::LineFaults faults;
        if (stored) {
          faults.drop_at.insert(u.cable().to_host().sent() + 16);
          u.cable().to_host().SetFaults(faults);
        } else {
          faults.flip_at[u.cable().to_unit().sent() + serial::kFrameOverhead + 1 + 9] = 0x01;
          u.cable().to_unit().SetFaults(faults);
        }
      });
    };
    LoadContext c = Context(512, true, true);
    const LoadOutcome outcome = RunBootstrapLoad(c);
    if (stored) {
      EXPECT_TRUE(outcome.done());
      EXPECT_EQ(UnitSerial(), 42u);
      EXPECT_EQ(*settings->ReadInteger(kSettingNames.delegateSerial), 42);
    } else {
      EXPECT_EQ(outcome.state, LoadState::SerialWriteFailed);
      EXPECT_EQ(UnitSerial(), 0u);
      EXPECT_EQ(*settings->ReadInteger(kSettingNames.delegateSerial), 41);
    }
    EXPECT_FALSE(outcome.unusedSerial);
    Release();
    Prepare(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
}

struct StopCase {
  const char* name;
  LoadPhase phase;
  bool resetParameters;  // its acknowledgement wait lets the window handle a click
};

class StopAfterTheLastBlock : public LoadRunTest, public ::testing::WithParamInterface<StopCase> {};

// Every block is acknowledged: the unit is fully programmed, so a confirmed
// Stop asks and stops without warning that it is partly loaded.
TEST_P(StopAfterTheLastBlock, HasNoPartlyLoadedWarning) {
  const auto& p = GetParam();
  AttachUnit("sim:delegate,cpu=E1");
  UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadLarge);
  host->resetParameters = p.resetParameters;
  bool inPhase = false, clicked = false;
  host->onPhase = [&](LoadPhase phase) { inPhase = phase == p.phase; };
  LoadContext c = Context(512, true, true);
  host->onEvents = [&] {
    if (!inPhase || clicked) return;
    clicked = true;
    EXPECT_EQ(PressStartStop(c).ending, LoadOutcome::Ending::NotStarted);
  };
  run.target = LoadTarget::Delegate;
  const LoadOutcome outcome = PressStartStop(c);

  ASSERT_TRUE(clicked);
  EXPECT_TRUE(host->Asked(text::kAreYouSure));
  EXPECT_FALSE(host->Asked(text::kPartiallyLoaded));
  EXPECT_EQ(outcome.ending, LoadOutcome::Ending::Stopped);
  EXPECT_EQ(LastStatusLine(), Text(text::kInterrupted));
  // The phase runs to its end: the unit has its firmware and its number.
  EXPECT_EQ(UnitMemory(),
            std::vector<std::uint8_t>(image->Content().begin(), image->Content().end()));
  EXPECT_EQ(UnitSerial(), 1000u);
  ExpectLineRestored();
}

INSTANTIATE_TEST_SUITE_P(
    Stop, StopAfterTheLastBlock,
    ::testing::Values(StopCase{"DuringTheParameterReset", LoadPhase::Restart, true},
                      StopCase{"DuringTheSerialNumber", LoadPhase::SerialNumber, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The English library, with texts longer than 255 characters under some ids.
class LongTexts : public LanguageLibrary {
 public:
  LongTexts(std::unique_ptr<LanguageLibrary> base, std::map<int, std::string> texts)
      : base_(std::move(base)), texts_(std::move(texts)) {}
  std::string FetchText(int id, std::size_t capacity) const override {
    const auto it = texts_.find(id);
    if (it == texts_.end()) return base_->FetchText(id, capacity);
    return it->second.substr(0, capacity - 1);
  }

 private:
  std::unique_ptr<LanguageLibrary> base_;
  std::map<int, std::string> texts_;
};

std::string LongText(int id) {
  std::string text = "Text " + std::to_string(id) + ":";
  while (text.size() < 400) text += " and then some more of it";
  return text + " (end)";
}

enum class Ending { NoEcho, EchoMismatch, NoAckToReset, NoAckToSerial, CounterUsedUp };

struct LongTextCase {
  const char* name;
  Ending ending;
  bool adapter;
  int statusText;
};

class TextsOf512 : public LoadRunTest, public ::testing::WithParamInterface<LongTextCase> {};

// A translation may use up to 511 characters for these texts: the bootstrap
// load and its end show each of them whole.
TEST_P(TextsOf512, AreShownWhole) {
  const auto& p = GetParam();
  std::map<int, std::string> longTexts;
  for (int id : {text::kStarting, text::kNoEcho, text::kEchoMismatch, text::kNoContactAfterRestart,
                 text::kSerialWriteFailed, text::kLoadFailed, text::kSerialCounterUsedUp})
    longTexts[id] = LongText(id);
  texts = std::make_unique<LongTexts>(std::move(texts), longTexts);
  AttachUnit("sim:delegate,cpu=A1,write-cycle-ms=1");
  UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadLarge);
  switch (p.ending) {
    case Ending::NoEcho:
    case Ending::EchoMismatch:
      FaultToHost(100, p.ending == Ending::NoEcho, p.ending == Ending::NoEcho ? 0 : 0x10);
      break;
    case Ending::NoAckToReset:
      host->resetParameters = true;
      host->onPhase = [&](LoadPhase phase) {
        if (phase == LoadPhase::Restart)
          unit->Control([](sim::SimUnit& u, sim::SimTime) { u.SetMute(true); });
      };
      break;
    case Ending::NoAckToSerial:
      // The unit answers Identify, then keeps silent.
      host->onPhase = [&](LoadPhase phase) {
        if (phase != LoadPhase::SerialNumber) return;
        unit->Control([](sim::SimUnit& u, sim::SimTime) {
          u.AtHostByte(u.cable().to_unit().sent() + serial::kFrameOverhead + 1,
                       [](sim::SimUnit& v, sim::SimTime) { v.SetMute(true); });
        });
      };
      break;
    case Ending::CounterUsedUp:
      ASSERT_TRUE(settings->WriteInteger(kSettingNames.delegateSerial, 0xFFFFFF).ok());
      break;
  }
  LoadContext c = Context(256, true, p.adapter);
  RunBootstrapLoad(c);

  ASSERT_FALSE(host->statusLines.empty());
  EXPECT_EQ(host->statusLines.front(), longTexts[text::kStarting]);
  EXPECT_EQ(LastStatusLine(), longTexts[p.statusText]);
  if (!p.adapter) {
    ASSERT_FALSE(host->prompts.empty());
    EXPECT_EQ(host->prompts.back().text, longTexts[text::kLoadFailed]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    BootstrapLoad, TextsOf512,
    ::testing::Values(LongTextCase{"NoEchoByHand", Ending::NoEcho, false, text::kNoEcho},
                      LongTextCase{"EchoMismatch", Ending::EchoMismatch, true, text::kEchoMismatch},
                      LongTextCase{"NoAckToTheParameterReset", Ending::NoAckToReset, true,
                                   text::kNoContactAfterRestart},
                      LongTextCase{"NoAckToTheSerialNumberByHand", Ending::NoAckToSerial, false,
                                   text::kSerialWriteFailed},
                      LongTextCase{"CounterUsedUp", Ending::CounterUsedUp, true,
                                   text::kSerialCounterUsedUp}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::testing
