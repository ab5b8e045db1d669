#pragma once
// The window's view of the serial worker and the port: what the windows do
// with the port themselves (open, close, the modem lines, the port list).
// The load and configuration sequences are handed the worker itself.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "clock/clock.h"
#include "serial/port_backends.h"

namespace orv {
class SettingsStore;
namespace serial {
class serialcomm;
}
}  // namespace orv

namespace orv::ui {

// One entry of the port list the settings dialog shows beside the port
// number: which COM number reaches which device of this system.
struct PortEntry {
  int comNumber = 0;
  QString device;      // "/dev/ttyS0", "sim:delegate", "\\.\COM3"
  QString stableName;  // "/dev/serial/by-id/…" of a USB adapter, or empty
};

class SerialLink {
 public:
  // Called while the window waits for the worker, so the window stays alive.
  using MessagePump = std::function<void()>;

  virtual ~SerialLink() = default;

  // The worker thread, created running and paused, without a port.
  virtual void CreateWorker() = 0;
  virtual bool WorkerExists() const = 0;

  // Opens COM<portNumber> at 1200 baud with DTR and RTS off unless it is
  // open already, and starts the worker on it. False: the port is unusable.
  virtual bool EnsurePortOpen(int portNumber) = 0;
  // DTR and RTS off, reception stopped, worker paused, handle closed.
  virtual void ClosePort() = 0;
  virtual bool PortOpen() const = 0;
  // Whether a load run or a configuration exchange holds the line now; the
  // port is not changed under it. Without a check, never.
  virtual void SetLineInUseCheck(std::function<bool()> check) = 0;
  virtual bool LineInUse() const = 0;

  // Each waits for the worker without a time limit, pumping messages.
  virtual void SetRts(bool on) = 0;
  virtual void SetDtr(bool on) = 0;
  virtual void ResumeWorker() = 0;

  // Program end: tells the worker to terminate and waits for its thread.
  virtual void StopWorker() = 0;
  // Closes the handle, also when the port was never opened.
  virtual void CloseHandle() = 0;

  virtual std::vector<PortEntry> ListPorts() const = 0;

  // What the worker met on the port (a failed read, a vanished device), with
  // the system's text. Always called on the window's thread, from its event
  // loop, never on the worker's.
  using PortTrouble = std::function<void(const QString& systemText)>;
  virtual void SetPortTroubleHandler(PortTrouble handler) = 0;

  // The worker itself, for the load and configuration sequences; none
  // before CreateWorker and after StopWorker.
  virtual serial::serialcomm* Worker() = 0;
  // The clock of the worker and of every fixed delay of the window.
  virtual Clock& clock() const = 0;
};

// Where the worker's ports come from and what time it keeps: the program's
// ports on the steady clock, unless a test hands in its own.
struct SerialLinkOptions {
  Clock* clock = &SteadyClock();
  serial::PortFactory openPort;  // none: the program's ports (platform and "sim:")
};

// Over the serial layer's worker. portsKey is the settings' Ports sub-key
// (COM number to device, "sim:delegate" among them); it may be none.
std::unique_ptr<SerialLink> MakeSerialLink(SerialLink::MessagePump pump,
                                           std::unique_ptr<SettingsStore> portsKey,
                                           SerialLinkOptions options = {});

}  // namespace orv::ui
