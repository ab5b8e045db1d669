#pragma once
// The state of the two configuration pages, kept apart from the widgets so
// that every rule about them lives here and the window only shows it: the
// window copies the operator's input in (the entries, the check boxes, the
// page it has switched to), calls an operation, and shows the state again.
#include <cstdint>
#include <functional>
#include <string>

namespace orv {

// The pages of the main window that matter to the configuration handlers.
enum class ConfigPage { Other, Central, Delegate };

// One page's serial-number controls: the entry, the next-free and save
// buttons, the "Save as base for new counter" check box and the entry's label.
struct SerialEntryControls {
  double entry = 0;  // the numeric edit's value, 0 to 9999999999
  bool saveEnabled = false;
  bool baseCheckEnabled = false;
  bool baseChecked = false;
  bool visible = true;  // all five controls; hidden in restricted mode
};

struct ConfigurationState {
  ConfigPage activePage = ConfigPage::Other;
  // Hides the serial-number and data-channel controls when a page is opened.
  bool RestrictedMode = true;

  std::string centralSerialText;   // ConfigSerNumInfo
  std::string delegateSerialText;  // DelConfigSerNumInfo
  SerialEntryControls central;
  SerialEntryControls delegate;
  // The entry holds what the next-free button put there, unedited.
  bool NextFreeProposed = false;

  // DataChannelRadioGroup: 0 = "5.61MHz", 1 = "5.32MHz".
  int channelSelection = 0;
  bool channelEnabled = true;
  bool channelVisible = true;
  // 1 while the program itself changes the selection: the click handler
  // then stores nothing.
  int channelTag = 0;
  // The channel the unit is known to hold: last read from it or stored in it.
  std::int32_t UnitDataChannel = 0;

  // Bound by the window to its radio group. Called, with the tag at 1,
  // whenever the program changes the selection; the group's change signal
  // may reach the click handler from inside it.
  std::function<void(int index)> showChannel;
  // Bound by the window: show this state now (before a message box, so the
  // operator sees the labels the message speaks of).
  std::function<void()> changed;

  // The program sets the selection without the click handler storing it.
  void SelectChannelQuietly(int index);
  // The page-change handler calls this on every page change: both entries
  // go back to 0.
  void PageShown(ConfigPage page);
  void NotifyChanged() const {
    if (changed) changed();
  }

  SerialEntryControls* Controls(ConfigPage page);
};

}  // namespace orv
