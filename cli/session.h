#pragma once
// What every unit-facing subcommand starts from: the user's settings, the
// language library and the clock, which all ports of a command share, and
// for each port its serial worker.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/event_output.h"
#include "cli/global_options.h"
#include "clock/virtual_clock.h"
#include "core/language_library.h"
#include "core/program_settings.h"
#include "core/settings_store.h"
#include "serial/reply_buffer.h"
#include "serial/serialcomm.h"

namespace orv::cli {

// The first failure the worker met on the port (a vanished device, a failed
// read), recorded on the worker's thread and read once the command is done.
class PortTroubleRecord {
 public:
  void Record(const serial::PortStatus& status);
  std::optional<serial::PortStatus> First() const;

 private:
  mutable std::mutex mutex_;
  std::optional<serial::PortStatus> first_;
};

// A port as the operator named it and as the worker opens it.
struct PortChoice {
  std::string portName;              // as given, or COMn from the settings
  int portNumber = 1;                // the COMn the worker opens; a named port is reached as COM1
  serial::PortNameLookup portNames;  // what the worker opens COMn by
};

// What the ports of one command share. Safe to use from several ports'
// threads: the store and the library are read and written as wholes.
struct SharedSession {
  // The steady clock, or a virtual one when the ports ask for it
  // (sim:...,clock=virtual): the same bytes and waits in simulated time.
  std::unique_ptr<VirtualClock> virtualClock;
  Clock* clock = &SteadyClock();
  std::unique_ptr<SettingsStore> settings;
  ProgramSettings program;
  std::unique_ptr<LanguageLibrary> texts;

  std::string Text(int id, std::size_t capacity = 512) const {
    return texts->FetchText(id, capacity);
  }
  // The port the operator named (empty: the ComPortUpd setting), mapped
  // through the settings' Ports key when it is a COM number.
  PortChoice ChoosePort(const std::string& given) const;
};

// One port's serial worker.
struct PortSession {
  PortSession() = default;
  // The port is closed (DTR and RTS off first) on every way out of a command.
  ~PortSession();
  PortSession(const PortSession&) = delete;
  PortSession& operator=(const PortSession&) = delete;

  PortChoice port;
  std::shared_ptr<PortTroubleRecord> portTrouble = std::make_shared<PortTroubleRecord>();
  std::unique_ptr<serial::serialcomm> worker;
  serial::ReplyBuffer reply;
};

// A command on one port. The port goes before what it shares (it uses the clock).
struct Session : SharedSession, PortSession {
  const std::string& portName() const { return port.portName; }
};

// The settings, the language and the clock for the ports the global options
// name; several only where the command takes several (allowSeveral). On
// failure the reason has been printed and exitCode holds the status to end with.
std::unique_ptr<SharedSession> OpenSharedSession(const EventOutput& out,
                                                 const GlobalOptions& options, bool allowSeveral,
                                                 int& exitCode);

// The worker for one port, on the shared clock, opened with opener (the
// program's own ports when none).
void StartPortSession(PortSession& session, const SharedSession& shared, PortChoice port,
                      serial::PortOpener opener = {});

// Both, for the commands that work on one port.
std::unique_ptr<Session> OpenSession(const EventOutput& out, const GlobalOptions& options,
                                     int& exitCode);

// Opens the port; on failure prints text 540 (and why) and gives false.
bool OpenSessionPort(PortSession& session, const SharedSession& shared, const EventOutput& out);

// After the command's work: closes the port, then, when the worker met a
// failure of the port, prints a line naming the device and the system's
// reason and gives kExitPortFailed in place of a code that is not done;
// otherwise the code.
int ClosePortAndReport(PortSession& session, const EventOutput& out, int code);

// "COM3" (any case) gives 3; anything else nothing.
std::optional<int> ComNumber(const std::string& name);

}  // namespace orv::cli
