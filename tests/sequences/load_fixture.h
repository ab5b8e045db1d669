#pragma once
// A load run against a simulated unit through the real serial worker, with a
// scripted operator who answers the prompts. Without a loader adapter the
// simulated unit's port does what the confirmed prompts ask, as it does for
// the window and the command line. The run keeps simulated time on a
// virtual clock (a whole load in a fraction of a second) unless the rig is
// asked for the wall clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "clock/virtual_clock.h"
#include "core/firmware_file.h"
#include "core/language_library.h"
#include "core/posix/reg_file_store.h"
#include "loader/boot_loader.h"
#include "sequences/load_context.h"
#include "sequences/text_ids.h"
#include "sim/port_sim.h"
#include "sim/realtime_unit.h"
#include "sim/unit_firmware.h"

namespace orv::testing {

// A byte in the middle of an EEPROM page of the large delegate image: page
// $E980-$E9BF, whose last byte the boot-loader polls.
inline constexpr std::uint16_t kMidPage = 0xE9A1;

struct Prompt {
  int id;  // 0 when the text is not one of the library's (a formatted one)
  std::string text;
  unsigned flags;
};

class ScriptedOperator : public RunHost {
 public:
  ScriptedOperator(const LanguageLibrary& texts, Clock& clock) : RunHost(clock), texts_(texts) {}

  // A unit behind a real port, which cannot act on the operator's steps:
  // the operator does them with their own hands.
  std::shared_ptr<sim::RealTimeUnit> handsOn;

  // Answers by text id; a prompt without an entry gets the answer that lets
  // the run go on (OK, Yes).
  std::map<int, Answer> answers;
  // Called at a prompt, before it is answered (a Stop click, say).
  std::function<void(const Prompt&)> onPrompt;
  // Called on every acknowledged block, and on every page read back.
  std::function<void(const LoadProgress&)> onProgress;
  // Called as the run enters each of its phases.
  std::function<void(LoadPhase)> onPhase;

  std::vector<Prompt> prompts;
  std::vector<std::string> statusLines;
  std::vector<bool> runControls;  // true at RunStart, false at RunEnd
  std::string startButton;
  bool resetParameters = false;
  std::uint32_t reportedSerial = 0, finalSerial = 0;

  Answer Ask(std::string_view text, unsigned flags) override;
  void ShowStatusLine(std::string_view text) override { statusLines.emplace_back(text); }
  void ShowStatusWindow(std::string_view text) override { statusWindow = std::string(text); }
  void HideStatusWindow() override { statusWindow.reset(); }
  void ProcessEvents() override {
    if (onEvents) onEvents();
  }
  void SetRunControls(bool running, std::string_view caption) override {
    runControls.push_back(running);
    startButton = std::string(caption);
  }
  bool ResetParametersChecked() override { return resetParameters; }
  void OnProgress(const LoadProgress& p) override {
    if (onProgress) onProgress(p);
  }
  void OnPhase(LoadPhase phase) override {
    if (onPhase) onPhase(phase);
  }
  void OnSerialNumber(std::uint32_t reported, std::uint32_t final) override {
    reportedSerial = reported;
    finalSerial = final;
  }

  std::optional<std::string> statusWindow;
  std::function<void()> onEvents;

  bool Asked(int id) const;
  int IdOf(std::string_view text) const;

 private:
  void ActOnUnit(int id);

  const LanguageLibrary& texts_;
};

// Everything one load run needs: the unit, the worker on a port to it, the
// settings, the texts, the operator, and the clock they all keep. The thread
// that attaches the unit is the one that runs the sequences.
class LoadRig {
 public:
  // Loads the texts and opens the settings in a fresh folder named after `name`.
  void Prepare(const std::string& name);
  void Release();

  // Opens a port on the unit a sim: name describes.
  void AttachUnit(const std::string& simName);
  // Writes a firmware file the simulated units accept and selects it.
  void UseFirmware(sim::UnitKind kind, std::uint16_t version, std::uint32_t loadAddress);
  LoadContext Context(std::uint16_t loaderSize, bool protectEeprom, bool adapter);
  // The Start/Stop button as the window wires it: while a run is active the
  // Stop question, which starts nothing (NotStarted); otherwise Start.
  LoadOutcome PressStartStop(LoadContext& c);

  // The unit's EEPROM from the image's load address on.
  std::vector<std::uint8_t> UnitMemory();
  std::uint32_t UnitSerial();
  std::string Text(int id) const { return texts->FetchText(id, 512); }
  std::string LastStatusLine() const {
    return host->statusLines.empty() ? "" : host->statusLines.back();
  }
  // What differs from the line as every run must leave it (nothing, when
  // it was restored); ExpectLineRestored fails the test for each of them.
  std::vector<std::string> LineLeftWrong();
  void ExpectLineRestored();
  // The bytes the host sent to the unit, from a mark taken with WireMark on.
  std::size_t WireMark();
  std::vector<std::uint8_t> SentToUnitSince(std::size_t mark);
  // A fault on the wire to the host, at the n-th byte the unit sends from now.
  void FaultToHost(std::uint64_t n, bool drop, std::uint8_t flipMask = 0);
  // Faults on the wire to the host, their bytes counted from the next one
  // the unit sends.
  void FaultsToHost(const sim::LineFaults& fromNow);

  // Set before AttachUnit: the run waits its sleeps out in real time.
  bool wallClock = false;
  std::filesystem::path dir;
  std::unique_ptr<VirtualClock> virtualClock;
  Clock* clock = &SteadyClock();
  std::unique_ptr<LanguageLibrary> texts;
  std::unique_ptr<SettingsStore> settings;
  std::shared_ptr<sim::RealTimeUnit> unit;
  std::unique_ptr<serial::serialcomm> worker;
  serial::ReplyBuffer reply;
  ExchangeGate gate;
  std::unique_ptr<ScriptedOperator> host;
  RunState run;
  std::optional<FirmwareImage> image;
  std::vector<sim::WireRecord> wire;
};

class LoadRunTest : public ::testing::Test, public LoadRig {
 protected:
  void SetUp() override;
  void TearDown() override { Release(); }
};

}  // namespace orv::testing
