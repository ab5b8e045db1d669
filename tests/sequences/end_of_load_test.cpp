// The end of a bootstrap load: the serial-number counter at the top of its
// range and a store that cannot record it, a Stop once every block is
// acknowledged, and the texts held in 512 characters to the end.
#include <sys/stat.h>

#include <map>

#include "core/setting_names.h"
#include "core/text_format.h"
#include "load_fixture.h"
#include "serial/sercom.h"

namespace orv::testing {
namespace {

constexpr std::uint32_t kDelegateLoad = 0xE180;

struct CounterCase {
  const char* name;
  sim::UnitKind kind;
  std::int32_t counter;
  std::optional<std::uint32_t> given;  // none: the counter is used up
};

class CounterAtTheTop : public LoadRunTest, public ::testing::WithParamInterface<CounterCase> {};

// The unit gets the next number that reads back as a number; a used-up
// counter ends the run before anything reaches the unit.
TEST_P(CounterAtTheTop, GivesTheLastNumbersThenRefusesBeforeTheUnitIsTouched) {
  const auto& p = GetParam();
  const bool central = p.kind == sim::UnitKind::kCentral;
  AttachUnit(central ? "sim:central,cpu=E1" : "sim:delegate,cpu=E1");
  UseFirmware(p.kind, 220, central ? sim::kCentralLoad : kDelegateLoad);
  const std::string_view counter =
      central ? kSettingNames.centralSerial : kSettingNames.delegateSerial;
  ASSERT_TRUE(settings->WriteInteger(counter, p.counter).ok());
  const auto before = UnitMemory();
  const std::size_t mark = WireMark();
  LoadContext c = Context(512, true, true);
  const LoadOutcome outcome = RunBootstrapLoad(c);

  if (p.given) {
    EXPECT_TRUE(outcome.done()) << "state " << int(outcome.state);
    EXPECT_EQ(UnitSerial(), *p.given);
    EXPECT_EQ(*settings->ReadInteger(counter), static_cast<std::int32_t>(*p.given));
    ASSERT_TRUE(host->Asked(text::kReceivedSerial));
    EXPECT_EQ(host->prompts.back().text, FormatSerialNumber(Text(text::kReceivedSerial), *p.given));
  } else {
    EXPECT_EQ(outcome.ending, LoadOutcome::Ending::Failed);
    EXPECT_EQ(outcome.state, LoadState::SerialCounterUsedUp);
    EXPECT_EQ(LastStatusLine(), FormatName(Text(text::kSerialCounterUsedUp), counter));
    EXPECT_NE(LastStatusLine().find(counter), std::string::npos);
    EXPECT_TRUE(SentToUnitSince(mark).empty());
    EXPECT_EQ(UnitMemory(), before);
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

// Another copy of the program took the last number while this load ran: the
// unit is programmed, but no number goes out for it.
TEST_F(LoadRunTest, CounterUsedUpDuringTheLoadSendsNoNumber) {
  AttachUnit("sim:delegate,cpu=E1");
  UseFirmware(sim::UnitKind::kDelegate, 210, kDelegateLoad);
  std::size_t mark = 0;
  host->onPhase = [&](LoadPhase phase) {
    if (phase != LoadPhase::SerialNumber) return;
    ASSERT_TRUE(settings->WriteInteger(kSettingNames.delegateSerial, 0xFFFFFF).ok());
    mark = WireMark();
  };
  LoadContext c = Context(512, true, true);
  const LoadOutcome outcome = RunBootstrapLoad(c);
  EXPECT_EQ(outcome.state, LoadState::SerialCounterUsedUp);
  EXPECT_EQ(LastStatusLine(),
            FormatName(Text(text::kSerialCounterUsedUp), kSettingNames.delegateSerial));
  // Only the Identify request went out.
  const auto sent = SentToUnitSince(mark);
  EXPECT_EQ(sent.size(), serial::kFrameOverhead + 1);
  EXPECT_EQ(UnitSerial(), 0u);
  EXPECT_FALSE(host->Asked(text::kReceivedSerial));
  ExpectLineRestored();
}

// The unit took its number but the store refuses the counter (a settings
// file marked read-only): the run fails in the operator's language and the
// operator learns the number; the next load must not take it again unseen.
TEST_F(LoadRunTest, CounterThatCannotBeSavedFailsTheRunInTheChosenLanguage) {
  auto swedish = LoadLanguageLibrary(LanguageLibraryFileName("swedish"));
  ASSERT_TRUE(swedish.ok()) << swedish.error().message;
  texts = std::move(swedish).value();
  AttachUnit("sim:delegate,cpu=E1");
  UseFirmware(sim::UnitKind::kDelegate, 210, kDelegateLoad);
  ASSERT_TRUE(settings->WriteInteger(kSettingNames.delegateSerial, 41).ok());
  const auto file = dir / "OrvLoader.reg";
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  LoadContext c = Context(512, true, true);
  const LoadOutcome outcome = RunBootstrapLoad(c);
  ::chmod(file.c_str(), 0644);

  EXPECT_EQ(outcome.ending, LoadOutcome::Ending::Failed);
  EXPECT_EQ(outcome.state, LoadState::SerialCounterNotSaved);
  EXPECT_EQ(UnitSerial(), 42u);
  EXPECT_EQ(*settings->ReadInteger(kSettingNames.delegateSerial), 41);
  EXPECT_EQ(host->finalSerial, 42u);
  ASSERT_TRUE(host->Asked(text::kReceivedSerial));
  EXPECT_EQ(host->prompts.back().text, FormatSerialNumber(Text(text::kReceivedSerial), 42));
  EXPECT_EQ(LastStatusLine(),
            FormatName(Text(text::kSerialCounterNotSaved), kSettingNames.delegateSerial));
  EXPECT_NE(LastStatusLine(), Text(text::kLoadingDone));
  // The store's own (English) words are not what the operator reads.
  for (const auto& prompt : host->prompts)
    EXPECT_EQ(prompt.text.find("Failed to set"), std::string::npos) << prompt.text;
  ExpectLineRestored();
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
  UseFirmware(sim::UnitKind::kDelegate, 210, kDelegateLoad);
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
  UseFirmware(sim::UnitKind::kDelegate, 210, kDelegateLoad);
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
