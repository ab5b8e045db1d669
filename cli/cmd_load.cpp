// orvload load FILE: the bootstrap load (target delegate) or the direct load
// through a central unit (target central), run by the same sequences as the
// window, with a production record line for every run.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/session.h"
#include "cli/terminal_host.h"
#include "core/firmware_file.h"
#include "core/utf8_path.h"
#include "record/load_record.h"
#include "record/record_file.h"
#include "sequences/adapter_choice.h"
#include "sequences/load_setup.h"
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

// An outcome line for a load that ends before it runs.
int EndBeforeTheRun(const EventOutput& out, int code, const std::string& text) {
  out.Event({{"event", "outcome"}, {"code", code}, {"text", text}});
  return code;
}

// What a run leaves for the record and the last lines.
struct RunResult {
  LoadOutcome outcome;
  int code = kExitDone;
  std::string text;  // the status line it ended with
  double seconds = 0;
  std::optional<std::uint32_t> serialBefore, serialAfter;
};

// Appends the line to the production record and to --log's file; false when
// either could not take it (the reason is printed).
bool WriteRecords(const EventOutput& out, const GlobalOptions& globals, const std::string& line) {
  bool recorded = true;
  auto recordFile = DefaultRecordFile();
  if (!recordFile) {
    out.Complain("orvload: production record: " + recordFile.error().message);
    recorded = false;
  } else if (auto appended = AppendRecordLine(*recordFile, line); !appended) {
    out.Complain("orvload: production record: " + appended.error().message);
    recorded = false;
  }
  if (!globals.log.empty()) {
    if (auto appended = AppendRecordLine(PathFromUtf8(globals.log), line); !appended) {
      out.Complain("orvload: --log: " + appended.error().message);
      recorded = false;
    }
  }
  return recorded;
}

// The settings the window would load with, the processor as --processor names it.
ProgramSettings SettingsFor(const Options& o, const Session& session) {
  ProgramSettings program = session.program;
  if (!o.processor.empty()) {
    ApplyProcessorType(program, static_cast<std::int32_t>(*ProcessorNamed(o.processor)));
  }
  return program;
}

// Before any step of the load: without the lines the adapter cannot start the unit.
int Refuse(const EventOutput& out, const Session& session, LoadRefusal refusal) {
  const std::string text = session.Text(RefusalTextId(refusal));
  out.Say(text);
  out.Complain("orvload: " + session.portName + ": the port cannot set RTS and DTR");
  return EndBeforeTheRun(out, kExitAdapterUnusable, text);
}

// The run on the open port, with Ctrl-C as a confirmed Stop.
RunResult Run(LoadContext& context, Session& session, TerminalHost& host,
              InterruptSource& interrupts, const EventOutput& out, Clock::Instant started) {
  host.WatchRun(&context.run, &interrupts);
  interrupts.Watch();
  RunResult result;
  result.outcome = RunLoad(context);
  result.code = ExitCodeFor(result.outcome);
  result.text = OutcomeText(*session.texts, result.outcome, context.image.kind, 512);
  if (host.refused()) result.code = kExitPromptRefused;
  result.code = ClosePortAndReport(session, out, result.code);
  result.seconds = std::chrono::duration<double>(session.clock->Now() - started).count();
  result.serialBefore = host.serialBefore();
  result.serialAfter = host.serialAfter();
  return result;
}

int Load(const Options& o, Invocation& invocation) {
  const EventOutput out(invocation.options.json);
  const std::string startedAt = RecordTimeNow();

  auto read = ReadFirmwareFile(o.file);
  if (!read) {
    const std::string rule(DescribeFault(read.fault()));
    out.Complain("orvload load: " + o.file + ": " + rule);
    return EndBeforeTheRun(out, kExitInvalidFile, rule);
  }
  const FirmwareImage image = std::move(read).image();

  int exitCode = kExitError;
  auto session = OpenSession(out, invocation.options, exitCode);
  if (!session) return exitCode;
  const auto started = session->clock->Now();
  TerminalHost host(out,
                    {o.yes, o.resetParameters, IsTerminal(StandardStream::Input),
                     !out.json() && IsTerminal(StandardStream::Error)},
                    *session->clock);
  const LoadChoices choices{o.target == "central" ? LoadTarget::Central : LoadTarget::Delegate,
                            AdapterPresent(o, *session, host), !o.noVerify};
  if (host.refused()) return EndBeforeTheRun(out, kExitPromptRefused, "prompt refused");
  if (!OpenSessionPort(*session, out)) return kExitPortUnavailable;

  RunState run;
  ExchangeGate gate;
  PreparedLoad load =
      SetUpLoad(UnitLink{*session->worker, session->reply, *session->texts, host, gate},
                *session->settings, run, image, SettingsFor(o, *session), choices,
                [](unsigned size) { return ProgramBootLoader(size).image; });
  if (!load.context) return Refuse(out, *session, load.refusal);
  const RunResult result = Run(*load.context, *session, host, invocation.interrupts, out, started);
  const LoadRecord record{startedAt,
                          session->portName,
                          run.target,
                          PathToUtf8(PathFromUtf8(o.file).filename()),
                          &image,
                          result.serialBefore,
                          result.serialAfter,
                          result.code,
                          result.text,
                          result.seconds,
                          result.outcome.finding};
  const bool recorded = WriteRecords(out, invocation.options, RecordLine(record));

  nlohmann::json event{{"event", "outcome"}, {"code", result.code}, {"text", result.text}};
  if (result.serialAfter) event["serialNumber"] = *result.serialAfter;
  out.Event(event);
  if (result.code == kExitDone && result.serialAfter) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08u", *result.serialAfter);
    out.Say(std::string("Serial number: ") + serial);
  }
  // A load that went well but left no record is not what a production line can accept.
  if (result.code == kExitDone && !recorded) return kExitError;
  return result.code;
}

}  // namespace

void AddLoadCommand(CLI::App& root, Invocation& run) {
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
  command->footer(ExitStatusHelp());
  command->callback([o, &run] { run.exitStatus = Load(*o, run); });
}

}  // namespace orv::cli
