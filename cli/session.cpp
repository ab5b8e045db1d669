#include "cli/session.h"

#include <cctype>
#include <string_view>

#include "cli/exit_codes.h"
#include "core/platform_services.h"
#include "core/setting_names.h"
#include "core/startup.h"
#include "core/user_settings.h"
#include "sequences/text_ids.h"
#include "serial/port_names.h"
#include "sim/program_ports.h"
#include "sim/unit_options.h"

namespace orv::cli {
namespace {

// The window's choice of language, with --lang before it.
std::string_view LanguageName(SettingsStore& settings, const std::string& named) {
  std::int32_t selection = 0;
  // With --lang the stored choice is neither read nor created.
  if (named.empty()) {
    auto stored = settings.ReadIntegerOrCreate(kSoftwareLanguageSelection, 0);
    if (stored) selection = *stored;
  }
  const auto platform = MakeSystemPlatformServices();
  const LanguageChoice choice = ChooseLanguage(
      selection, [&] { return platform->UserDefaultLanguageId(); }, named);
  return kLanguageTable[choice.languageIndex].libraryName;
}

}  // namespace

void PortTroubleRecord::Record(const serial::PortStatus& status) {
  std::lock_guard lock(mutex_);
  if (!first_) first_ = status;
}

std::optional<serial::PortStatus> PortTroubleRecord::First() const {
  std::lock_guard lock(mutex_);
  return first_;
}

PortSession::~PortSession() {
  if (worker) worker->ClosePort();
}

int ClosePortAndReport(PortSession& session, const EventOutput& out, int code) {
  session.worker->ClosePort();
  const auto trouble = session.portTrouble->First();
  if (!trouble) return code;
  out.Complain(
      "orvload: " + serial::PortDeviceName(session.port.portNumber, session.port.portNames) + ": " +
      trouble->message);
  return code == kExitDone ? code : kExitPortFailed;
}

std::optional<int> ComNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 5) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return std::nullopt;
  }
  int number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
    number = number * 10 + (name[i] - '0');
  }
  if (number < serial::kFirstComPort || number > serial::kLastComPort) return std::nullopt;
  return number;
}

PortChoice SharedSession::ChoosePort(const std::string& given) const {
  PortChoice choice;
  if (given.empty() || ComNumber(given)) {
    choice.portNumber = given.empty() ? program.portNumber : *ComNumber(given);
    choice.portName = serial::ComName(choice.portNumber);
    auto ports = OpenUserSettings(kPortsSubKey);
    if (ports) {
      std::shared_ptr<SettingsStore> held = std::move(ports).value();
      auto lookup = serial::PortNamesFrom(held.get());
      choice.portNames = [held, lookup](std::string_view com) { return lookup(com); };
    }
  } else {
    // A device path, a network port or a simulated unit, reached through COM1's name.
    choice.portNumber = 1;
    choice.portName = given;
    choice.portNames = [given](std::string_view) -> std::optional<std::string> { return given; };
  }
  return choice;
}

std::unique_ptr<SharedSession> OpenSharedSession(const EventOutput& out,
                                                 const GlobalOptions& globals, bool allowSeveral,
                                                 int& exitCode) {
  if (!allowSeveral && globals.ports.size() > 1) {
    out.Complain("orvload: only load takes more than one --port");
    exitCode = kExitUsage;
    return nullptr;
  }
  auto session = std::make_unique<SharedSession>();
  auto store = OpenUserSettings();
  if (!store) {
    out.Complain("orvload: settings: " + store.error().message);
    exitCode = kExitError;
    return nullptr;
  }
  session->settings = std::move(store).value();
  auto program = LoadSettings(*session->settings);
  if (!program) {
    out.Complain("orvload: settings: " + program.error().message);
    exitCode = kExitError;
    return nullptr;
  }
  session->program = std::move(program).value();

  const std::string_view language = LanguageName(*session->settings, globals.lang);
  auto library = LoadLanguageLibrary(LanguageLibraryFileName(language));
  if (!library) {
    out.Complain("orvload: language library: " + library.error().message);
    exitCode = kExitError;
    return nullptr;
  }
  session->texts = std::move(library).value();

  // One clock for every port: simulated time runs for all of them or none.
  std::vector<std::string> given = globals.ports;
  if (given.empty()) given.emplace_back();
  std::size_t virtualPorts = 0;
  for (const std::string& name : given) {
    const PortChoice port = session->ChoosePort(name);
    if (sim::WantsVirtualClock(serial::PortDeviceName(port.portNumber, port.portNames)))
      ++virtualPorts;
  }
  if (virtualPorts != 0 && virtualPorts != given.size()) {
    out.Complain("orvload: clock=virtual must be given on every port or on none");
    exitCode = kExitUsage;
    return nullptr;
  }
  if (virtualPorts != 0) {
    session->virtualClock = std::make_unique<VirtualClock>();
    session->clock = session->virtualClock.get();
  }
  return session;
}

void StartPortSession(PortSession& session, const SharedSession& shared, PortChoice port,
                      serial::PortOpener opener) {
  session.port = std::move(port);
  // Recorded only: the worker's thread must not write to the terminal while
  // the command's own lines are being written.
  auto report = [trouble = session.portTrouble](serial::WorkerEvent,
                                                const serial::PortStatus& status) {
    trouble->Record(status);
  };
  serial::SerialOptions options =
      sim::ProgramWorkerOptions(session.port.portNames, *shared.clock, report);
  if (opener) options.open_port = std::move(opener);
  session.worker = std::make_unique<serial::serialcomm>(std::move(options));
}

std::unique_ptr<Session> OpenSession(const EventOutput& out, const GlobalOptions& globals,
                                     int& exitCode) {
  auto shared = OpenSharedSession(out, globals, false, exitCode);
  if (!shared) return nullptr;
  auto session = std::make_unique<Session>();
  static_cast<SharedSession&>(*session) = std::move(*shared);
  StartPortSession(*session, *session,
                   session->ChoosePort(globals.ports.empty() ? "" : globals.ports.front()));
  return session;
}

bool OpenSessionPort(PortSession& session, const SharedSession& shared, const EventOutput& out) {
  if (session.worker->EnsurePortOpen(session.port.portNumber)) return true;
  const std::string text = shared.Text(text::kPortUnavailable);
  out.Say(text);
  out.Complain("orvload: " + session.port.portName + ": " +
               session.worker->LastOpenError().message);
  out.Event({{"event", "outcome"},
             {"code", kExitPortUnavailable},
             {"text", text},
             {"port", session.port.portName}});
  return false;
}

}  // namespace orv::cli
