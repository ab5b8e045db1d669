#pragma once
// What a load or configuration run needs from its surroundings: the window
// implements it with its controls and message boxes, the command line with
// the terminal, the tests with a scripted operator. The run itself is the
// same code for all of them.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "clock/clock.h"
#include "core/message_flags.h"

namespace orv {

// The stretches of a run, for progress displays and timing.
enum class LoadPhase {
  Prompts,       // the operator prepares the unit
  Download,      // the boot-loader goes out at 1200 baud and is echoed
  Contact,       // speed change, contact probe, unlock block, target check, version
  Programming,   // write blocks (or firmware blocks of the direct load)
  ReadBack,      // every programmed byte is read back through the boot-loader
  Read,          // a read or compare: the unit's memory, page by page, through the boot-loader
  Verify,        // the central unit checks the received image
  Restart,       // the unit restarts into its new firmware
  SerialNumber,  // identification and, if needed, a new serial number
  Done,
};

struct LoadProgress {
  unsigned blocksDone = 0;      // acknowledged blocks, lead-in blocks included (reads: pages)
  unsigned blocksTotal = 0;     // blocks the programming phase sends
  std::uint32_t bytesDone = 0;  // image bytes acknowledged (reads: bytes read)
  std::uint32_t bytesTotal = 0;
};

class RunHost {
 public:
  // The clock of the fixed delays: the same one the serial worker runs on.
  explicit RunHost(Clock& clock = SteadyClock()) : clock_(clock) {}
  virtual ~RunHost() = default;

  // A modal message with the Win32 style flags of message_flags.h; the
  // answer of the button the operator chose.
  virtual Answer Ask(std::string_view text, unsigned flags) = 0;
  virtual void ShowStatusLine(std::string_view text) = 0;
  // The small status window: set its label, show it and paint it at once.
  virtual void ShowStatusWindow(std::string_view text) = 0;
  virtual void HideStatusWindow() = 0;
  // Lets the window handle pending events (a click on Stop among them).
  virtual void ProcessEvents() = 0;
  // Start of a run (running) or its end: the Start button's caption and the
  // four menu items that could start another serial operation.
  virtual void SetRunControls(bool running, std::string_view startButtonCaption) = 0;
  // The "Reset parameters" check box, read at the moment it matters.
  virtual bool ResetParametersChecked() = 0;

  // The fixed delays of a run block the window, as the unit's timing needs.
  virtual void Sleep(std::chrono::milliseconds duration);
  virtual void OnPhase(LoadPhase) {}
  virtual void OnProgress(const LoadProgress&) {}
  // The unit's serial number as it reported it, and as it left the run.
  virtual void OnSerialNumber(std::uint32_t /*reported*/, std::uint32_t /*final*/) {}

  Clock& clock() const { return clock_; }

 private:
  Clock& clock_;
};

}  // namespace orv
