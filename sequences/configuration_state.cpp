#include "sequences/configuration_state.h"

namespace orv {

void ConfigurationState::SelectChannelQuietly(int index) {
  channelTag = 1;
  channelSelection = index;
  if (showChannel) showChannel(index);
  channelTag = 0;
}

void ConfigurationState::PageShown(ConfigPage page) {
  activePage = page;
  central.entry = 0;
  delegate.entry = 0;
}

SerialEntryControls* ConfigurationState::Controls(ConfigPage page) {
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

}  // namespace orv
