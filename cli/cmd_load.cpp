// orvload load FILE: the bootstrap load (target delegate) or the direct load
// through a central unit (target central), run by the same sequences as the
// window, with a production record line for every run.

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/global_options.h"
#include "cli/record_file.h"
#include "cli/session.h"
#include "cli/terminal_host.h"
#include "core/firmware_file.h"
#include "core/utf8_path.h"
#include "loader/boot_loader.h"
#include "sequences/adapter_choice.h"
#include "sequences/adapter_lines.h"
#include "sequences/load_context.h"
#include "sequences/text_ids.h"

namespace orv::cli {
namespace {

struct Options {
  std::string file;
  std::string target = "delegate";
  std::string processor;
  bool adapter = false;
  bool noAdapter = false;
  bool resetParameters = false;
  bool yes = false;
  bool noVerify = false;
};

const char* KindName(FirmwareKind kind) {
  switch (kind) {
    case FirmwareKind::Delegate:
      return "delegate";
    case FirmwareKind::Central:
      return "central";
    case FirmwareKind::None:
      break;
  }
  return "none";
}

std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

std::string NowText() {
  const std::time_t now = std::time(nullptr);
  const std::tm local = LocalTime(now);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  return text;
}

// Whether a loader adapter drives the unit: the option, else the setting,
// else the window's start-up question, which orvload also asks on a setting
// it does not know.
bool AdapterPresent(const Options& o, const Session& s, TerminalHost& host) {
  std::optional<bool> given;
  if (o.adapter) given = true;
  if (o.noAdapter) given = false;
  const auto present = DecideLoaderAdapter(
      s.program.loaderAdapterSelection, given,
      [&](int textId, unsigned flags) {
        // Once a question is refused nobody is there to read the notice.
        if (host.refused()) return Answer::No;
        return host.Ask(s.Text(textId), flags);
      },
      UnknownAdapterSelection::Ask);
  return present.value_or(false);
}

int Load(const Options& o) {
  const EventOutput out(Globals().json);
  const std::string startedAt = NowText();

  auto read = ReadFirmwareFile(o.file);
  if (!read) {
    const std::string rule(DescribeFault(read.fault()));
    out.Complain("orvload load: " + o.file + ": " + rule);
    out.Event({{"event", "outcome"}, {"code", kExitInvalidFile}, {"text", rule}});
    return kExitInvalidFile;
  }
  const FirmwareImage image = std::move(read).image();

  int exitCode = kExitError;
  auto session = OpenSession(out, exitCode);
  if (!session) return exitCode;
  const auto started = session->clock->Now();
  ProgramSettings program = session->program;
  if (!o.processor.empty())
    ApplyProcessorType(program, static_cast<std::int32_t>(*ProcessorNamed(o.processor)));

  TerminalHost host(out,
                    {o.yes, o.resetParameters, IsTerminal(StandardStream::Input),
                     !out.json() && IsTerminal(StandardStream::Error)},
                    *session->clock);
  const bool adapter = AdapterPresent(o, *session, host);
  if (host.refused()) {
    out.Event({{"event", "outcome"}, {"code", kExitPromptRefused}, {"text", "prompt refused"}});
    return kExitPromptRefused;
  }
  if (!OpenSessionPort(*session, out)) return kExitPortUnavailable;
  // Before any step of the load: without the lines the adapter cannot start the unit.
  if (AdapterLacksModemLines(*session->worker, adapter)) {
    const std::string text = session->Text(text::kAdapterNeedsModemLines);
    out.Say(text);
    out.Complain("orvload: " + session->portName + ": the port cannot set RTS and DTR");
    out.Event({{"event", "outcome"}, {"code", kExitAdapterUnusable}, {"text", text}});
    session->worker->ClosePort();
    return kExitAdapterUnusable;
  }

  RunState run;
  run.target = o.target == "central" ? LoadTarget::Central : LoadTarget::Delegate;
  LoadContext context{
      *session->worker,
      session->reply,
      *session->texts,
      *session->settings,
      host,
      run,
      image,
      program.loaderSize,
      program.protectEeprom,
      adapter,
      FindBootLoaderResource(kSmallLoaderName).value_or(std::span<const std::uint8_t>{}),
      FindBootLoaderResource(kLargeLoaderName).value_or(std::span<const std::uint8_t>{}),
      !o.noVerify};
  host.WatchRun(&run);
  WatchInterrupts();
  const LoadOutcome result = StartLoadButtonClick(context);
  session->worker->ClosePort();

  int code = result.done() ? kExitDone : ExitCodeFor(result.state);
  // A run that did not start (the reset-parameters warning answered No)
  // counts as interrupted.
  std::string outcome = result.ending == LoadOutcome::Ending::NotStarted
                            ? session->Text(text::kInterrupted)
                            : OutcomeText(context, result, 512);
  if (host.refused()) code = kExitPromptRefused;
  code = WithPortTrouble(*session, out, code);
  const double seconds = std::chrono::duration<double>(session->clock->Now() - started).count();

  nlohmann::json record{
      {"time", startedAt},
      {"port", session->portName},
      {"target", o.target},
      // A direct load talks to the central unit that passes the firmware on.
      {"unitType", run.target == LoadTarget::Central ? "central" : KindName(image.kind)},
      {"serialBefore", host.serialBefore() ? nlohmann::json(*host.serialBefore()) : nullptr},
      {"serialAfter", host.serialAfter() ? nlohmann::json(*host.serialAfter()) : nullptr},
      {"file", PathToUtf8(PathFromUtf8(o.file).filename())},
      {"kind", KindName(image.kind)},
      {"version", image.FirmwareVersion() / 100.0},
      {"checkWord", Hex4(static_cast<std::uint16_t>(image.bytes[image.MemorySize()] << 8 |
                                                    image.bytes[image.MemorySize() + 1]))},
      {"code", code},
      {"outcome", outcome},
      {"seconds", static_cast<double>(static_cast<long>(seconds * 10)) / 10}};
  // Where the unit differs from the file, for whoever takes the unit apart.
  if (result.finding && result.finding->kind == VerifyFinding::Kind::Byte) {
    record["verifyAddress"] = "0x" + Hex4(result.finding->address);
    record["verifyUnit"] = result.finding->unitValue;
    record["verifyFile"] = result.finding->fileValue;
  } else if (result.finding) {
    record["versionAfterRestart"] = result.finding->unitValue / 100.0;
  }
  const std::string line =
      record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  bool recorded = true;
  auto recordFile = DefaultRecordFile();
  if (!recordFile) {
    out.Complain("orvload: production record: " + recordFile.error().message);
    recorded = false;
  } else if (auto appended = AppendRecordLine(*recordFile, line); !appended) {
    out.Complain("orvload: production record: " + appended.error().message);
    recorded = false;
  }
  if (!Globals().log.empty()) {
    if (auto appended = AppendRecordLine(PathFromUtf8(Globals().log), line); !appended) {
      out.Complain("orvload: --log: " + appended.error().message);
      recorded = false;
    }
  }

  nlohmann::json event{{"event", "outcome"}, {"code", code}, {"text", outcome}};
  if (host.serialAfter()) event["serialNumber"] = *host.serialAfter();
  out.Event(event);
  if (code == kExitDone && host.serialAfter()) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08u", *host.serialAfter());
    out.Say(std::string("Serial number: ") + serial);
  }
  // A load that went well but left no record is not what a production line can accept.
  if (code == kExitDone && !recorded) return kExitError;
  return code;
}

}  // namespace

void AddLoadCommand(CLI::App& root, int& exitStatus) {
  auto o = std::make_shared<Options>();
  CLI::App* command = root.add_subcommand("load", "Load a firmware file into the unit on the port");
  command->add_option("FILE", o->file, "the firmware file (*.BIN)")->required();
  command
      ->add_option("--target", o->target,
                   "delegate: bootstrap load of the attached unit (default); central: direct "
                   "load of delegate firmware through a central unit")
      ->check(CLI::IsMember({"delegate", "central"}));
  command
      ->add_option("--processor", o->processor,
                   "the unit's processor; default: the TargetProcessorType setting")
      ->check(CLI::IsMember(ProcessorNames()));
  auto* adapter =
      command->add_flag("--adapter", o->adapter, "a loader adapter drives power and bootstrap");
  command->add_flag("--no-adapter", o->noAdapter, "no adapter: the prompts ask for each step")
      ->excludes(adapter);
  command->add_flag("--reset-parameters", o->resetParameters,
                    "erase the unit's parameters after the load");
  command->add_flag("--yes,-y", o->yes, "answer every question Yes or OK");
  command->add_flag("--no-verify", o->noVerify,
                    "bootstrap load: do not read the programmed bytes back before the restart");
  command->footer(std::string(kExitStatusHelp));
  command->callback([o, &exitStatus] { exitStatus = Load(*o); });
}

}  // namespace orv::cli
