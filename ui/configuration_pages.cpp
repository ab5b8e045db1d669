#include "ui/configuration_pages.h"

#include <cmath>

#include "core/text_format.h"
#include "sequences/text_ids.h"
#include "sequences/unit_identity.h"

namespace orv::ui {
namespace {

std::optional<FirmwareKind> CounterOf(ConfigPage page) {
  switch (page) {
    case ConfigPage::Central:
      return FirmwareKind::Central;
    case ConfigPage::Delegate:
      return FirmwareKind::Delegate;
    case ConfigPage::Other:
      break;
  }
  return std::nullopt;
}

}  // namespace

SerialEntryControls* ConfigurationPages::Controls(ConfigPage page) {
  switch (page) {
    case ConfigPage::Central:
      return &central;
    case ConfigPage::Delegate:
      return &delegate;
    case ConfigPage::Other:
      break;
  }
  return nullptr;
}

void ConfigurationPages::PageShown(ConfigPage page) {
  activePage = page;
  central.entry = 0;
  delegate.entry = 0;
}

void ConfigurationPages::SelectChannelQuietly(int index) {
  channelTag = 1;
  channelSelection = index;
  if (showChannel) showChannel(index);
  channelTag = 0;
}

ConfigurationPages::Identification ConfigurationPages::Identify(UnitLink& link, int comPort) {
  Identification done;
  // A failed identification shows what it learnt before its message.
  done.unit = IdentifyUnit(link, comPort, [this](const IdentifyResult& failed) {
    UnitIdentified(failed);
    NotifyChanged();
  });
  // A failed one was shown before its message already.
  if (done.unit.outcome != IdentifyOutcome::Failed) UnitIdentified(done.unit);
  if (done.unit.outcome == IdentifyOutcome::Central) done.page = OpenPage(ConfigPage::Central);
  if (done.unit.outcome == IdentifyOutcome::Delegate) done.page = OpenPage(ConfigPage::Delegate);
  return done;
}

// The serial-number label of the unit's page and the data channel.
void ConfigurationPages::UnitIdentified(const IdentifyResult& result) {
  if (result.unitType == unit_type::kDelegate) delegateSerialText = result.serialText;
  if (result.unitType != unit_type::kCentral) return;
  centralSerialText = result.serialText;
  if (result.channelRead == DataChannelRead::Disabled) {
    channelEnabled = false;
  } else if (result.channelRead == DataChannelRead::Read) {
    SelectChannelQuietly(result.dataChannel);
    UnitDataChannel = result.dataChannel;
    channelEnabled = true;
  }
}

// In restricted mode the opened page's controls are hidden.
PageSwitch ConfigurationPages::OpenPage(ConfigPage page) {
  PageSwitch change;
  change.page = page;
  if (activePage == page) return change;
  change.switchPage = true;
  auto& controls = *Controls(page);
  if (page == ConfigPage::Central)
    change.focus = controls.visible ? FocusChange::SerialEntry : FocusChange::None;
  else
    change.focus = FocusChange::Clear;
  if (RestrictedMode) {
    controls.visible = false;
    if (page == ConfigPage::Central) channelVisible = false;
  }
  activePage = page;
  return change;
}

Result<std::optional<std::uint32_t>> ConfigurationPages::ProposeNextFree(
    SettingsStore& settings, const LanguageLibrary& texts) {
  auto* controls = Controls(activePage);
  if (!controls) return std::optional<std::uint32_t>{};
  const FirmwareKind counter = *CounterOf(activePage);
  auto proposed = ProposeNextFreeSerialNumber(settings, counter);
  if (!proposed) return proposed.error();
  if (!*proposed) {
    return Error{FormatName(texts.FetchText(text::kSerialCounterUsedUp, 512),
                            SerialCounterWords(texts, counter))};
  }
  controls->entry = static_cast<double>(**proposed);
  controls->saveEnabled = true;
  NextFreeProposed = true;
  return *proposed;
}

void ConfigurationPages::EntryEdited() {
  NextFreeProposed = false;
  if (auto* controls = Controls(activePage)) {
    controls->baseCheckEnabled = true;
    controls->saveEnabled = true;
  }
}

SerialWriteRequest ConfigurationPages::WriteRequest(ConfigPage sender) {
  const SerialEntryControls* controls = Controls(sender);
  // The entry holds at most ten digits; NaN is no number.
  const double entry = controls ? std::trunc(controls->entry) : 0;
  SerialWriteRequest request;
  request.number = std::isfinite(entry) && std::abs(entry) < 1e15 ? std::int64_t(entry) : 0;
  request.counter = CounterOf(activePage);
  // The check box is the operator's explicit wish; an unedited proposal is
  // taken only while no other copy has given it out.
  if (central.baseChecked || delegate.baseChecked)
    request.use = CounterUse::NewBase;
  else if (NextFreeProposed)
    request.use = CounterUse::Proposal;
  return request;
}

SerialWriteResult ConfigurationPages::Save(UnitLink& link, SettingsStore& settings,
                                           ConfigPage sender) {
  const SerialWriteResult result =
      SaveSerialNumber(link, settings, WriteRequest(sender), [this](const SerialWriteResult& w) {
        // The proposal and the check boxes are spent; both labels show the number.
        NextFreeProposed = false;
        for (SerialEntryControls* controls : {&central, &delegate}) {
          controls->baseChecked = false;
          controls->baseCheckEnabled = false;
        }
        centralSerialText = w.serialText;
        delegateSerialText = w.serialText;
        NotifyChanged();
      });
  if (result.outcome == SerialWriteOutcome::Written) {
    central.saveEnabled = false;
    delegate.saveEnabled = false;
  }
  return result;
}

std::optional<CentralRequestOutcome> ConfigurationPages::ChannelClicked(UnitLink& link, int index) {
  if (channelTag != 0) return std::nullopt;
  channelSelection = index;
  const auto follow = [this, index](CentralRequestOutcome outcome) {
    if (outcome == CentralRequestOutcome::Done)
      UnitDataChannel = index;
    else
      SelectChannelQuietly(UnitDataChannel);  // the unit still holds its old channel
  };
  const auto outcome = StoreDataChannel(link, index, [&](CentralRequestOutcome stored) {
    follow(stored);
    NotifyChanged();
  });
  if (outcome == CentralRequestOutcome::Busy) follow(outcome);
  return outcome;
}

}  // namespace orv::ui
