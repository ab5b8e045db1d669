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

Session::~Session() {
  if (worker) worker->ClosePort();
}

int ClosePortAndReport(Session& session, const EventOutput& out, int code) {
  session.worker->ClosePort();
  const auto trouble = session.portTrouble->First();
  if (!trouble) return code;
  out.Complain("orvload: " + serial::PortDeviceName(session.portNumber, session.portNames) + ": " +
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

std::unique_ptr<Session> OpenSession(const EventOutput& out, const GlobalOptions& globals,
                                     int& exitCode) {
  auto session = std::make_unique<Session>();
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

  serial::PortNameLookup names;
  const std::string& given = globals.port;
  if (given.empty() || ComNumber(given)) {
    session->portNumber = given.empty() ? session->program.portNumber : *ComNumber(given);
    session->portName = serial::ComName(session->portNumber);
    auto ports = OpenUserSettings(kPortsSubKey);
    if (ports) {
      std::shared_ptr<SettingsStore> held = std::move(ports).value();
      auto lookup = serial::PortNamesFrom(held.get());
      names = [held, lookup](std::string_view com) { return lookup(com); };
    }
  } else {
    // A device path or a simulated unit, reached through COM1's name.
    session->portNumber = 1;
    session->portName = given;
    names = [given](std::string_view) -> std::optional<std::string> { return given; };
  }
  if (sim::WantsVirtualClock(serial::PortDeviceName(session->portNumber, names))) {
    session->virtualClock = std::make_unique<VirtualClock>();
    session->clock = session->virtualClock.get();
  }
  session->portNames = names;
  // Recorded only: the worker's thread must not write to the terminal while
  // the command's own lines are being written.
  auto report = [trouble = session->portTrouble](serial::WorkerEvent,
                                                 const serial::PortStatus& status) {
    trouble->Record(status);
  };
  session->worker = std::make_unique<serial::serialcomm>(
      sim::ProgramWorkerOptions(std::move(names), *session->clock, report));
  return session;
}

bool OpenSessionPort(Session& session, const EventOutput& out) {
  if (session.worker->EnsurePortOpen(session.portNumber)) return true;
  const std::string text = session.Text(text::kPortUnavailable);
  out.Say(text);
  out.Complain("orvload: " + session.portName + ": " + session.worker->LastOpenError().message);
  out.Event({{"event", "outcome"},
             {"code", kExitPortUnavailable},
             {"text", text},
             {"port", session.portName}});
  return false;
}

}  // namespace orv::cli
