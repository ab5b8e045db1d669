#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "core/setting_names.h"
#include "sequences/central_unlock.h"
#include "sequences/serial_number_assignment.h"
#include "sequences/unit_identification.h"
#include "serial/sercom.h"
#include "unit_bench.h"

namespace orv {
namespace {

using testing::Ack;
using testing::Hex;
using testing::IdentifyReply;
using testing::UnitFrame;
using ui::ConfigPage;
namespace cmd = serial::UnitCommand;

std::string SerialFrame(std::uint32_t serial) {
  return Hex(
      UnitFrame(0, {0x00, static_cast<std::uint8_t>(serial >> 16),
                    static_cast<std::uint8_t>(serial >> 8), static_cast<std::uint8_t>(serial)}));
}

// The page handlers run on the state an identification leaves: the port at
// 9600 baud with RTS on and the reply buffer receiving.
class PageHandlers : public testing::UnitBench {
 protected:
  void Identify(std::uint8_t unitType) {
    unit.Answer(cmd::Identify, IdentifyReply(123, 210, unitType));
    unit.Answer(cmd::ReadDataChannel, UnitFrame(0, {0x00, 0x00}));
    const auto result = pages.Identify(link, testing::kComPort);
    ASSERT_TRUE(result.page.switchPage);
    pages.PageShown(result.page.page);  // as the window's page-change handler does
    log.Clear();
    host.messages.clear();
  }
};

class SerialNumbers : public PageHandlers {
 protected:
  void SetUp() override {
    PageHandlers::SetUp();
    Identify(2);
    unit.Answer(cmd::WriteSerialNumber, Ack());
  }
};

TEST_F(SerialNumbers, OnlyNumbersOfTwentyFourBitsAreSentAndBothPagesShowTheNewOne) {
  for (double value : {0.0, 0.9, 16777216.0, 9999999999.0}) {
    SCOPED_TRACE(value);
    pages.delegate.entry = value;
    EXPECT_EQ(pages.Save(link, *settings, ConfigPage::Delegate).outcome,
              SerialWriteOutcome::Invalid);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "T404/256");
    EXPECT_EQ(host.messages[0].flags, message_flags::kError);
    EXPECT_EQ(log.Events(), std::vector<std::string>{"ask T404/256"});  // nothing on the line
    host.messages.clear();
    log.Clear();
  }

  pages.delegate.entry = 16777215.7;  // the entry's fraction is dropped
  const auto result = pages.Save(link, *settings, ConfigPage::Delegate);
  EXPECT_EQ(result.outcome, SerialWriteOutcome::Written);
  EXPECT_EQ(log.Sends(), std::vector<std::string>{"01 0A 00 00 00 00 FF FF FF F7"});
  EXPECT_EQ(log.Events()[0], "purge tx");
  EXPECT_EQ(log.Events()[1], "purge rx");
  EXPECT_EQ(pages.delegateSerialText, "16777215");
  EXPECT_EQ(pages.centralSerialText, "16777215");
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "T402/256");
  EXPECT_EQ(host.messages[0].flags, message_flags::kInformation);
}

TEST_F(SerialNumbers, CounterAdvancesOnlyForAnUneditedProposalOrWhenAsked) {
  struct Case {
    const char* what;
    ConfigPage page;
    std::optional<std::int32_t> counter;  // none: absent
    bool propose;
    std::optional<double> typed;  // entered and typed
    bool checkBox;
    std::uint8_t status;  // of the unit's reply
    std::uint32_t sent;
    std::int32_t counterAfter;
  };
  const Case cases[] = {
      {"proposal from a missing counter", ConfigPage::Delegate, {}, true, {}, false, 2, 1, 1},
      {"proposal saved unedited", ConfigPage::Central, 41, true, {}, false, 2, 42, 42},
      {"proposal edited", ConfigPage::Delegate, 41, true, 500, false, 2, 500, 41},
      {"typed without the check box", ConfigPage::Central, 900, false, 901, false, 2, 901, 900},
      {"typed below the counter, check box", ConfigPage::Central, 900, false, 77, true, 2, 77, 77},
      {"unit refuses", ConfigPage::Delegate, 5, true, {}, false, 3, 6, 5},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto opened = OpenSettingsFile(temp.path() / ("case" + std::to_string(n++) + ".reg"));
    ASSERT_TRUE(opened.ok());
    auto& store = *opened.value();
    const auto counterName =
        c.page == ConfigPage::Central ? kSettingNames.centralSerial : kSettingNames.delegateSerial;
    if (c.counter) {
      ASSERT_TRUE(store.WriteInteger(counterName, *c.counter).ok());
    }
    pages = {};
    pages.PageShown(c.page);
    pages.delegateSerialText = "00000123";
    auto& controls = *pages.Controls(c.page);
    log.Clear();
    host.messages.clear();
    unit.Answer(cmd::WriteSerialNumber, Ack(c.status));

    if (c.propose) {
      const auto proposed = pages.ProposeNextFree(store, texts);
      ASSERT_TRUE(proposed.ok());
      EXPECT_EQ(proposed.value(), static_cast<std::uint32_t>(c.counter.value_or(0) + 1));
      EXPECT_EQ(controls.entry, c.counter.value_or(0) + 1);
      EXPECT_TRUE(controls.saveEnabled);
      EXPECT_FALSE(controls.baseCheckEnabled);
      EXPECT_EQ(store.ReadInteger(counterName).value(),
                c.counter.value_or(0));  // created, not advanced
    }
    if (c.typed) {
      pages.EntryEdited();
      EXPECT_TRUE(controls.baseCheckEnabled);
      EXPECT_TRUE(controls.saveEnabled);
      controls.entry = *c.typed;
      controls.baseChecked = c.checkBox;
    }

    const auto result = pages.Save(link, store, c.page);
    EXPECT_EQ(log.Sends(), std::vector{SerialFrame(c.sent)});
    EXPECT_EQ(store.ReadInteger(counterName).value(), c.counterAfter);
    const auto other =
        c.page == ConfigPage::Central ? kSettingNames.delegateSerial : kSettingNames.centralSerial;
    EXPECT_FALSE(store.ValueExists(other));
    ASSERT_EQ(host.messages.size(), 1u);
    if (c.status == 2) {
      EXPECT_EQ(result.outcome, SerialWriteOutcome::Written);
      EXPECT_EQ(host.messages[0].text, "T402/256");
      EXPECT_FALSE(pages.NextFreeProposed);
      EXPECT_FALSE(controls.saveEnabled);
      EXPECT_FALSE(controls.baseCheckEnabled);
      EXPECT_FALSE(controls.baseChecked);
    } else {
      EXPECT_EQ(result.outcome, SerialWriteOutcome::Refused);
      EXPECT_EQ(host.messages[0].text, "T403/256");
      EXPECT_EQ(host.messages[0].flags, message_flags::kError);
      EXPECT_TRUE(controls.saveEnabled);  // for another try
      EXPECT_EQ(pages.delegateSerialText, "00000123");
      EXPECT_EQ(pages.centralSerialText, "");
    }
  }
}

// A proposal is only a proposal: another copy of the program may give the
// number out before the operator saves it. The save then sends nothing and
// asks for a new proposal, and the counter never moves backwards.
TEST_F(SerialNumbers, AProposalGivenOutMeanwhileIsRefusedAndTheCounterKeepsItsPlace) {
  ASSERT_TRUE(settings->WriteInteger(kSettingNames.delegateSerial, 41).ok());
  ASSERT_EQ(pages.ProposeNextFree(*settings, texts).value(), std::optional<std::uint32_t>{42});
  // Another copy's loads take 42, 43 and 44 meanwhile.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(TakeNextSerialNumber(*settings, FirmwareKind::Delegate, 999).taken);

  const auto result = pages.Save(link, *settings, ConfigPage::Delegate);
  EXPECT_EQ(result.outcome, SerialWriteOutcome::GivenOut);
  EXPECT_TRUE(log.Sends().empty());
  EXPECT_EQ(settings->ReadInteger(kSettingNames.delegateSerial).value(), 44);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "T423/256");
  EXPECT_EQ(host.messages[0].flags, message_flags::kError);

  // Proposed again, the number is the counter's next one and is taken.
  host.messages.clear();
  ASSERT_EQ(pages.ProposeNextFree(*settings, texts).value(), std::optional<std::uint32_t>{45});
  EXPECT_EQ(pages.Save(link, *settings, ConfigPage::Delegate).outcome, SerialWriteOutcome::Written);
  EXPECT_EQ(log.Sends(), std::vector{SerialFrame(45)});
  EXPECT_EQ(settings->ReadInteger(kSettingNames.delegateSerial).value(), 45);
}

// Another copy of the program creates the counter at the moment this one
// looks for it: right after a check that found it missing, or, where the
// look is one update under the lock, just before it.
class CounterCreatedMeanwhile final : public SettingsStore {
 public:
  CounterCreatedMeanwhile(SettingsStore& store, std::int32_t othersValue)
      : store_(store), othersValue_(othersValue) {}
  bool ValueExists(std::string_view name) const override {
    const bool exists = store_.ValueExists(name);
    if (!exists) OtherCopyCreates(name);
    return exists;
  }
  Result<std::int32_t> ReadInteger(std::string_view name) const override {
    return store_.ReadInteger(name);
  }
  Result<std::string> ReadString(std::string_view name) const override {
    return store_.ReadString(name);
  }
  Result<void> WriteInteger(std::string_view name, std::int32_t value) override {
    return store_.WriteInteger(name, value);
  }
  Result<void> WriteString(std::string_view name, std::string_view value) override {
    return store_.WriteString(name, value);
  }
  Result<std::int32_t> UpdateInteger(
      std::string_view name, std::int32_t fallback,
      const std::function<std::int32_t(std::int32_t)>& change) override {
    OtherCopyCreates(name);
    return store_.UpdateInteger(name, fallback, change);
  }

 private:
  void OtherCopyCreates(std::string_view name) const {
    if (created_ || name != kSettingNames.delegateSerial) return;
    created_ = true;
    (void)store_.WriteInteger(name, othersValue_);
  }

  SettingsStore& store_;
  std::int32_t othersValue_;
  mutable bool created_ = false;
};

TEST_F(SerialNumbers, AProposalNeverWritesOverACounterAnotherCopyJustCreated) {
  CounterCreatedMeanwhile racing(*settings, 1005);
  const auto proposed = pages.ProposeNextFree(racing, texts);
  ASSERT_TRUE(proposed.ok());
  EXPECT_EQ(settings->ReadInteger(kSettingNames.delegateSerial).value(), 1005);
  EXPECT_EQ(proposed.value(), std::optional<std::uint32_t>{1006});
}

// A used-up counter has nothing to propose: text 467 names it in words.
TEST_F(SerialNumbers, AUsedUpCounterProposesNothingAndSaysSo) {
  ASSERT_TRUE(settings->WriteInteger(kSettingNames.centralSerial, 0xFFFFFF).ok());
  pages.PageShown(ConfigPage::Central);
  const auto proposed = pages.ProposeNextFree(*settings, texts);
  ASSERT_FALSE(proposed.ok());
  EXPECT_EQ(proposed.error().message, "T467/512");
  EXPECT_FALSE(pages.central.saveEnabled);
  EXPECT_FALSE(pages.NextFreeProposed);
}

// 0xFFFFFE reads back as "no serial number": written, it would have the next
// bootstrap load renumber the unit.
TEST_F(SerialNumbers, TheNoNumberMarkIsNeitherWrittenNorProposed) {
  pages.delegate.entry = 16777214;
  EXPECT_EQ(pages.Save(link, *settings, ConfigPage::Delegate).outcome, SerialWriteOutcome::Invalid);
  EXPECT_EQ(log.Events(), std::vector<std::string>{"ask T405/256"});  // nothing on the line
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].flags, message_flags::kError);
  host.messages.clear();
  log.Clear();

  ASSERT_TRUE(settings->WriteInteger(kSettingNames.delegateSerial, 16777213).ok());
  const auto proposed = pages.ProposeNextFree(*settings, texts);
  ASSERT_TRUE(proposed.ok());
  EXPECT_EQ(proposed.value(), std::optional<std::uint32_t>{16777215});
  EXPECT_EQ(pages.Save(link, *settings, ConfigPage::Delegate).outcome, SerialWriteOutcome::Written);
  EXPECT_EQ(log.Sends(), std::vector{SerialFrame(16777215)});
  EXPECT_EQ(settings->ReadInteger(kSettingNames.delegateSerial).value(), 16777215);
}

// The counter's next number, over counters spread across the whole DWORD.
TEST(NextSerialNumber, IsTheLowestGivableNumberAboveTheCounterIfAnyIsLeft) {
  std::vector<std::uint32_t> counters = {0,          1,          998,       999,       0xFFFFFC,
                                         0xFFFFFD,   0xFFFFFE,   0xFFFFFF,  0x1000000, 0x7FFFFFFF,
                                         0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  for (std::uint64_t c = 7; c <= 0xFFFFFFFF; c += 0x00F0F0F1) counters.push_back(std::uint32_t(c));
  for (std::uint32_t counter : counters) {
    SCOPED_TRACE(counter);
    const auto next = NextSerialNumber(static_cast<std::int32_t>(counter));
    std::optional<std::uint32_t> lowest;
    for (std::uint64_t n = std::uint64_t{counter} + 1; n <= kHighestSerialNumber; ++n) {
      if (GivableSerialNumber(std::uint32_t(n))) {
        lowest = std::uint32_t(n);
        break;
      }
    }
    EXPECT_EQ(next, lowest);
  }
  EXPECT_FALSE(GivableSerialNumber(0));
  EXPECT_FALSE(GivableSerialNumber(0xFFFFFE));
  EXPECT_TRUE(GivableSerialNumber(0xFFFFFF));
  EXPECT_FALSE(GivableSerialNumber(0x1000000));
}

class CentralPage : public PageHandlers {
 protected:
  void SetUp() override {
    PageHandlers::SetUp();
    Identify(1);
    // The radio group as the window binds it: a selection the program makes
    // comes back through the group's change signal.
    pages.showChannel = [this](int index) {
      shown.push_back(index);
      clicks.push_back(pages.ChannelClicked(link, index));
    };
  }
  std::vector<int> shown;
  std::vector<std::optional<CentralRequestOutcome>> clicks;
};

TEST_F(CentralPage, UnlockCountsOnlySevenBytesWithStatusTwo) {
  auto wrongCheck = Ack(2);
  wrongCheck.back() ^= 0x55;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> reply;
    bool unlocked;
  };
  const Case cases[] = {
      {"acknowledged", Ack(2), true}, {"wrong check byte", wrongCheck, true},
      {"status 3", Ack(3), false},    {"eight bytes", UnitFrame(0, {0x02, 0x00}), false},
      {"silent", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    host.messages.clear();
    if (c.reply.empty())
      unit.Silence(cmd::UnlockCentral);
    else
      unit.Answer(cmd::UnlockCentral, c.reply);
    EXPECT_EQ(UnlockCentralUnit(link),
              c.unlocked ? CentralRequestOutcome::Done : CentralRequestOutcome::Failed);
    EXPECT_EQ(log.Sends(), std::vector<std::string>{"01 07 00 00 00 25 D2"});
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, c.unlocked ? "T406/256" : "T407/256");
    EXPECT_EQ(host.messages[0].flags,
              c.unlocked ? message_flags::kInformation : message_flags::kError);
  }
}

TEST_F(CentralPage, RefusedChannelIsPutBackWithoutASecondRequestAndAnAcceptedOneIsKept) {
  constexpr const char* kChannelOneFrame = "01 08 00 00 00 54 01 A1";
  unit.Answer(cmd::WriteDataChannel, Ack(3));
  EXPECT_EQ(pages.ChannelClicked(link, 1), CentralRequestOutcome::Failed);
  EXPECT_EQ(pages.channelSelection, 0);
  EXPECT_EQ(pages.UnitDataChannel, 0);
  EXPECT_EQ(shown, std::vector{0});
  EXPECT_EQ(clicks, std::vector<std::optional<CentralRequestOutcome>>{std::nullopt});
  EXPECT_EQ(log.Sends(), std::vector<std::string>{kChannelOneFrame});
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "T408/512");
  EXPECT_EQ(host.messages[0].flags, message_flags::kError);

  log.Clear();
  host.messages.clear();
  unit.Answer(cmd::WriteDataChannel, Ack(2));
  EXPECT_EQ(pages.ChannelClicked(link, 1), CentralRequestOutcome::Done);
  EXPECT_EQ(pages.channelSelection, 1);
  EXPECT_EQ(pages.UnitDataChannel, 1);
  EXPECT_EQ(log.Sends(), std::vector<std::string>{kChannelOneFrame});
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "T409/512");
  EXPECT_EQ(host.messages[0].flags, message_flags::kInformation);
}

TEST_F(CentralPage, ClicksDuringAPumpedWaitAreRefusedAndNeverReachTheLine) {
  unit.Answer(cmd::UnlockCentral, Ack());
  unit.Answer(cmd::WriteSerialNumber, Ack());
  unit.Answer(cmd::WriteDataChannel, Ack());
  pages.central.entry = 500;
  bool clicked = false;
  IdentifyOutcome identify{};
  SerialWriteOutcome save{};
  CentralRequestOutcome unlock{};
  std::optional<CentralRequestOutcome> channel;
  onPump = [&] {
    if (clicked) return;
    clicked = true;
    identify = pages.Identify(link, testing::kComPort).unit.outcome;
    save = pages.Save(link, *settings, ConfigPage::Central).outcome;
    unlock = UnlockCentralUnit(link);
    channel = pages.ChannelClicked(link, 1);
  };

  EXPECT_EQ(UnlockCentralUnit(link), CentralRequestOutcome::Done);
  ASSERT_TRUE(clicked);
  EXPECT_EQ(identify, IdentifyOutcome::Busy);
  EXPECT_EQ(save, SerialWriteOutcome::Busy);
  EXPECT_EQ(unlock, CentralRequestOutcome::Busy);
  EXPECT_EQ(channel, CentralRequestOutcome::Busy);
  EXPECT_EQ(pages.channelSelection, 0);  // the unit still holds channel 0
  EXPECT_EQ(pages.centralSerialText, "00000123");
  EXPECT_EQ(log.Sends(), std::vector<std::string>{"01 07 00 00 00 25 D2"});
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "T406/256");

  // The gate opens again once the exchange is over.
  onPump = nullptr;
  EXPECT_EQ(pages.ChannelClicked(link, 1), CentralRequestOutcome::Done);
}

}  // namespace
}  // namespace orv
