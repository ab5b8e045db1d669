#pragma once
// One serial port as the worker sees it: the fixed line of the units (8N1, no
// flow control, DTR and RTS off at 1200 baud after opening), its speed and
// modem lines, one write at a time, the two queues, and a watch on received
// bytes in the shape of a comm-event wait. Every backend (the platform's own,
// the simulated units) fills this one interface; the layer above asks for
// capabilities, never for the backend's kind.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace orv::serial {

// What went wrong, carried as a value. system_code is errno or GetLastError.
enum class PortErrc {
  kNone,
  kInvalidName,  // no backend takes the name, or it is malformed
  kNotFound,     // no such device
  kBusy,         // held by another program
  kNotSerial,    // the device is not a serial port
  kSystem,       // any other failure of the platform, with its text
  kUnsupported,  // the backend cannot do what was asked
  kGone,         // the device vanished while open (a pulled USB adapter)
};

struct PortStatus {
  PortErrc code = PortErrc::kNone;
  int system_code = 0;
  std::string message;

  bool ok() const { return code == PortErrc::kNone; }
};

// The comm events the worker arms: EV_RXCHAR, EV_BREAK and EV_ERR of the
// Windows driver, whose values every backend reports.
inline constexpr std::uint32_t kEventRxChar = 0x0001;
inline constexpr std::uint32_t kEventBreak = 0x0040;
inline constexpr std::uint32_t kEventError = 0x0080;
inline constexpr std::uint32_t kArmedEventMask = kEventRxChar | kEventBreak | kEventError;  // 0xC1

inline constexpr std::uint32_t kOpenBaud = 1200;

struct PortCapabilities {
  bool modem_lines = false;     // RTS and DTR reach the line (a pty has none)
  bool exclusive_open = false;  // a second opener is refused while we hold it
  bool line_errors = false;     // breaks and framing errors are reported as events
  bool operator_steps = false;  // acts on the unit as the operator's manual steps ask
};

// What the prompts of a load without a loader adapter ask the operator to do
// at the unit, told to the port once the operator has confirmed the prompt.
enum class OperatorStep {
  kPowerOff,                // power off, null-modem cable connected
  kPowerOnInBootstrapMode,  // power on holding SELECT (or the cable's button)
  kPowerCycle,              // power off, wait, power on: the new firmware starts
};

enum class PortQueue { kTransmit, kReceive };
enum class ModemLine { kRts, kDtr };

enum class WriteState { kPending, kComplete, kFailed };

struct EventPoll {
  enum class State { kPending, kFired, kGone } state = State::kPending;
  std::uint32_t mask = 0;  // the events that ended the wait, when kFired
  PortStatus status;       // why, when kGone
};

struct ReadResult {
  // kLineError: a framing or parity error or a break reached the read, which
  // the worker treats as the Windows driver's EV_ERR.
  enum class State { kByte, kEmpty, kFailed, kGone, kLineError } state = State::kEmpty;
  std::uint8_t byte = 0;
  PortStatus status;  // when kFailed, kGone or kLineError
};

class Port {
 public:
  virtual ~Port() = default;
  Port() = default;
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  virtual PortCapabilities Capabilities() const = 0;

  // New speed with DTR kept off and RTS on or off, the other settings kept.
  virtual PortStatus SetLineSpeed(std::uint32_t baud, bool rts_on) = 0;
  virtual PortStatus SetModemLine(ModemLine line, bool on) = 0;

  // The bytes stay the caller's until PollWrite stops reporting kPending.
  // A write is complete when the bytes have left the host's queue.
  virtual PortStatus StartWrite(std::span<const std::uint8_t> bytes) = 0;
  virtual WriteState PollWrite(PortStatus* failure) = 0;

  virtual PortStatus Purge(PortQueue queue) = 0;

  // The event wait: armed once, polled without blocking, re-armed after each
  // completion, disarmed before the port closes.
  virtual PortStatus ArmEvents(std::uint32_t mask) = 0;
  virtual EventPoll PollEvents() = 0;
  virtual PortStatus RearmEvents() = 0;
  virtual void DisarmEvents() = 0;

  // One byte without waiting; kEmpty when the receive queue is empty.
  virtual ReadResult ReadByte() = 0;
  virtual PortStatus ClearError() = 0;

  // The operator has done a manual step at the unit. Only a port that
  // stands for a simulated unit can do it too; a real port has nothing to
  // do. Returns when the unit is as the step leaves it.
  virtual void OnOperatorStep(OperatorStep) {}

  // Restores the settings found at opening. The destructor closes too.
  virtual void Close() = 0;
};

struct PortOpenResult {
  std::unique_ptr<Port> port;  // none when status is not ok
  PortStatus status;
};

}  // namespace orv::serial
