#include <gtest/gtest.h>

#include <optional>

#include "sequences/central_unlock.h"
#include "sequences/unit_identification.h"
#include "serial/sercom.h"
#include "unit_bench.h"

namespace orv {
namespace {

using testing::Ack;
using testing::IdentifyReply;
using testing::UnitFrame;
using ui::ConfigPage;
using ui::FocusChange;
namespace cmd = serial::UnitCommand;

constexpr const char* kIdentifyFrame = "01 07 00 00 00 05 F2";
constexpr const char* kReadChannelFrame = "01 07 00 00 00 53 A4";

class Identification : public testing::UnitBench {};

TEST_F(Identification, DelegateUnitGetsTheLineSequenceOpensItsPageAndASecondRunOnlyRefreshes) {
  unit.Answer(cmd::Identify, IdentifyReply(123, 105, 2));
  auto result = pages.Identify(link, testing::kComPort);

  EXPECT_EQ(result.unit.outcome, IdentifyOutcome::Delegate);
  EXPECT_EQ(result.unit.serialNumber, 123u);
  EXPECT_EQ(result.unit.serialText, "00000123");
  EXPECT_EQ(pages.delegateSerialText, "00000123");
  EXPECT_EQ(pages.centralSerialText, "");
  EXPECT_TRUE(result.page.switchPage);
  EXPECT_EQ(result.page.page, ConfigPage::Delegate);
  EXPECT_EQ(result.page.focus, FocusChange::Clear);
  EXPECT_EQ(pages.activePage, ConfigPage::Delegate);
  EXPECT_FALSE(pages.delegate.visible);  // restricted mode
  EXPECT_TRUE(host.messages.empty());
  // The unit must see RTS fall for 1024 ms and rise 2048 ms before the
  // request, at 9600 baud with DTR off; RTS stays on for the page handlers.
  const std::vector<std::string> sequence{
      "status T400/256", "speed 9600 rts off", "dtr off",
      "rts off",         "sleep 1024",         "rts on",
      "sleep 2048",      "purge rx",           std::string("send ") + kIdentifyFrame,
      "status hidden"};
  EXPECT_EQ(log.Since("status T400/256"), sequence);

  // Configure again on the page already shown: the label follows the unit,
  // the page and the controls are left alone.
  unit.Answer(cmd::Identify, IdentifyReply(4567, 105, 2, 16));
  pages.delegate.visible = true;
  result = pages.Identify(link, testing::kComPort);
  EXPECT_EQ(result.unit.outcome, IdentifyOutcome::Delegate);
  EXPECT_EQ(pages.delegateSerialText, "00004567");
  EXPECT_FALSE(result.page.switchPage);
  EXPECT_TRUE(pages.delegate.visible);
  EXPECT_EQ(log.Since("status T400/256"), sequence);
}

TEST_F(Identification, CentralUnitReadsItsDataChannelFromVersion210OnWithoutStoringIt) {
  // The radio group as the window binds it: the program's selection comes
  // back as a change, which must not become a write.
  std::vector<std::optional<CentralRequestOutcome>> clicks;
  pages.showChannel = [&](int index) { clicks.push_back(pages.ChannelClicked(link, index)); };
  struct Case {
    std::uint16_t version;
    std::size_t replyLength;
    int channel;  // -1: not read
  };
  for (const auto& c : {Case{209, 16, -1}, Case{210, 13, 1}}) {
    SCOPED_TRACE(c.version);
    log.Clear();
    clicks.clear();
    pages.activePage = ConfigPage::Other;
    pages.central.visible = pages.channelVisible = true;
    unit.Answer(cmd::Identify, IdentifyReply(0xABCDEF, c.version, 1, c.replyLength));
    unit.Answer(cmd::ReadDataChannel, UnitFrame(0, {0x00, static_cast<std::uint8_t>(c.channel)}));

    const auto result = pages.Identify(link, testing::kComPort);
    EXPECT_EQ(result.unit.outcome, IdentifyOutcome::Central);
    EXPECT_EQ(result.unit.version, c.version);
    EXPECT_EQ(pages.centralSerialText, "11259375");
    EXPECT_EQ(result.page.page, ConfigPage::Central);
    EXPECT_TRUE(result.page.switchPage);
    EXPECT_EQ(result.page.focus, FocusChange::SerialEntry);  // the entry was visible until now
    EXPECT_FALSE(pages.central.visible);
    EXPECT_FALSE(pages.channelVisible);
    EXPECT_TRUE(host.messages.empty());

    std::vector<std::string> sends{kIdentifyFrame};
    if (c.channel >= 0) sends.push_back(kReadChannelFrame);
    EXPECT_EQ(log.Sends(), sends);
    if (c.channel < 0) {
      EXPECT_EQ(result.unit.channelRead, DataChannelRead::Disabled);
      EXPECT_FALSE(pages.channelEnabled);
      EXPECT_TRUE(clicks.empty());
    } else {
      EXPECT_EQ(result.unit.channelRead, DataChannelRead::Read);
      EXPECT_TRUE(pages.channelEnabled);
      EXPECT_EQ(pages.channelSelection, c.channel);
      EXPECT_EQ(pages.UnitDataChannel, c.channel);
      EXPECT_EQ(pages.channelTag, 0);
      EXPECT_EQ(clicks, std::vector<std::optional<CentralRequestOutcome>>{std::nullopt});
    }
  }
}

TEST_F(Identification, EveryFailureShowsMessage401DropsRtsAndKeepsThePage) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> identify;  // empty: the unit stays silent
    std::vector<std::uint8_t> channel;
    const char* centralLabel;
  };
  auto badCheck = IdentifyReply(77, 105, 2);
  badCheck.back() ^= 0xFF;
  auto twelve = IdentifyReply(77, 105, 2, 13);
  twelve.pop_back();
  const Case cases[] = {
      {"silent", {}, {}, ""},
      {"12 bytes", twelve, {}, ""},
      // Whole and checked, but no Identify reply is this long.
      {"a whole frame of 12 bytes", IdentifyReply(77, 105, 2, 12), {}, ""},
      {"bad check byte", badCheck, {}, ""},
      {"unit type 3", IdentifyReply(77, 105, 3), {}, ""},
      {"silent data channel", IdentifyReply(55, 210, 1), {}, "00000055"},
      {"channel 2", IdentifyReply(56, 230, 1), UnitFrame(0, {0x00, 0x02}), "00000056"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.Clear();
    host.messages.clear();
    pages = {};
    unit.Silence(cmd::Identify);
    unit.Silence(cmd::ReadDataChannel);
    if (!c.identify.empty()) unit.Answer(cmd::Identify, c.identify);
    if (!c.channel.empty()) unit.Answer(cmd::ReadDataChannel, c.channel);

    const auto result = pages.Identify(link, testing::kComPort);
    EXPECT_EQ(result.unit.outcome, IdentifyOutcome::Failed);
    EXPECT_FALSE(result.page.switchPage);
    EXPECT_EQ(pages.activePage, ConfigPage::Other);
    EXPECT_EQ(pages.centralSerialText, c.centralLabel);
    EXPECT_EQ(pages.delegateSerialText, "");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "T401/256");
    EXPECT_EQ(host.messages[0].flags, message_flags::kError);
    EXPECT_EQ(log.Since("ask T401/256"), (std::vector<std::string>{"ask T401/256", "rts off"}));
  }
}

TEST_F(Identification, UnitTypeZeroEndsSilentlyWithRtsOn) {
  unit.Answer(cmd::Identify, IdentifyReply(9, 300, 0));
  const auto result = pages.Identify(link, testing::kComPort);
  EXPECT_EQ(result.unit.outcome, IdentifyOutcome::NoPage);
  EXPECT_FALSE(result.page.switchPage);
  EXPECT_EQ(pages.activePage, ConfigPage::Other);
  EXPECT_EQ(pages.centralSerialText, "");
  EXPECT_EQ(pages.delegateSerialText, "");
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(log.Events().back(), "status hidden");
  EXPECT_EQ(log.Sends(), std::vector<std::string>{kIdentifyFrame});
}

TEST_F(Identification, PortThatCannotBeOpenedIsLeftToTheCallerToReport) {
  device = "/dev/orv-no-such-port";
  const auto result = pages.Identify(link, testing::kComPort);
  EXPECT_EQ(result.unit.outcome, IdentifyOutcome::PortUnavailable);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(log.Events().empty());  // no status window, nothing on a line
  EXPECT_FALSE(gate.busy());
}

}  // namespace
}  // namespace orv
