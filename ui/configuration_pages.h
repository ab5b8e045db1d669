#pragma once
// The state of the main window's two configuration pages, kept apart from
// the widgets so that every rule about them lives here, free of Qt, and the
// binding only copies the operator's input in and shows the state again.
// The sequences report what happened with the unit; this says what the
// pages then show.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/firmware_file.h"
#include "core/language_library.h"
#include "core/result.h"
#include "core/settings_store.h"
#include "sequences/central_unlock.h"
#include "sequences/serial_number_assignment.h"
#include "sequences/unit_identification.h"

namespace orv::ui {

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

// What the window does after a successful identification.
enum class FocusChange { None, SerialEntry, Clear };
struct PageSwitch {
  // False when the page was already active: nothing about the page changes.
  // True: the window skips its next page-change wait, then shows `page`.
  bool switchPage = false;
  ConfigPage page = ConfigPage::Other;
  FocusChange focus = FocusChange::None;  // applied after the switch
};

struct ConfigurationPages {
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

  // The handlers of the pages' controls. Each runs its sequence with the
  // unit and keeps the pages in step with what happened.

  // The Konfigurera menu item: identifies the unit and opens its page.
  struct Identification {
    IdentifyResult unit;
    PageSwitch page;  // what the window does next
  };
  Identification Identify(UnitLink& link, int comPort);
  // The next-free button of the active page: the page's counter's next
  // number goes into its entry and its save button is enabled. The proposed
  // number, nothing when no configuration page is active, or the error to
  // show: the store's, or text 467 when the counter is used up.
  Result<std::optional<std::uint32_t>> ProposeNextFree(SettingsStore& settings,
                                                       const LanguageLibrary& texts);
  // The operator typed into the active page's entry.
  void EntryEdited();
  // A save button: sender is the page whose button was clicked and whose
  // entry is written; the counter is that of the active page. The entry is a
  // real number; the unit takes whole numbers, so the fraction is dropped.
  SerialWriteResult Save(UnitLink& link, SettingsStore& settings, ConfigPage sender);
  // The data-channel radio group changed to index: nothing for a change the
  // program made; on a refusal (or while another exchange runs) the
  // selection goes back to UnitDataChannel.
  std::optional<CentralRequestOutcome> ChannelClicked(UnitLink& link, int index);

  // The page-change handler calls this on every page change: both entries
  // go back to 0.
  void PageShown(ConfigPage page);
  // The program sets the selection without the click handler storing it.
  void SelectChannelQuietly(int index);

  SerialEntryControls* Controls(ConfigPage page);

 private:
  void UnitIdentified(const IdentifyResult& result);
  PageSwitch OpenPage(ConfigPage page);
  SerialWriteRequest WriteRequest(ConfigPage sender);
  void NotifyChanged() const {
    if (changed) changed();
  }
};

}  // namespace orv::ui
