#pragma once
// What every unit-facing subcommand starts from: the user's settings, the
// language library, and the serial worker on the chosen port.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

struct Session {
  Session() = default;
  // The port is closed (DTR and RTS off first) on every way out of a command.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The steady clock, or a virtual one when the port asks for it
  // (sim:...,clock=virtual): the same bytes and waits in simulated time.
  std::unique_ptr<VirtualClock> virtualClock;
  Clock* clock = &SteadyClock();
  std::unique_ptr<SettingsStore> settings;
  ProgramSettings program;
  std::unique_ptr<LanguageLibrary> texts;
  std::string portName;              // as given, or COMn from the settings
  int portNumber = 1;                // the COMn the worker opens; a named port is reached as COM1
  serial::PortNameLookup portNames;  // what the worker opens COMn by
  std::shared_ptr<PortTroubleRecord> portTrouble = std::make_shared<PortTroubleRecord>();
  std::unique_ptr<serial::serialcomm> worker;
  serial::ReplyBuffer reply;

  std::string Text(int id, std::size_t capacity = 512) const {
    return texts->FetchText(id, capacity);
  }
};

// Everything but the open port, for the port and language the global
// options name. On failure the reason has been printed and exitCode holds
// the status to end with.
std::unique_ptr<Session> OpenSession(const EventOutput& out, const GlobalOptions& options,
                                     int& exitCode);

// Opens the port; on failure prints text 540 (and why) and gives false.
bool OpenSessionPort(Session& session, const EventOutput& out);

// After the command's work: closes the port, then, when the worker met a
// failure of the port, prints a line naming the device and the system's
// reason and gives kExitPortFailed in place of a code that is not done;
// otherwise the code.
int ClosePortAndReport(Session& session, const EventOutput& out, int code);

// "COM3" (any case) gives 3; anything else nothing.
std::optional<int> ComNumber(const std::string& name);

}  // namespace orv::cli
