// orvload read OUT.BIN and orvload compare FILE: the unit on the port read
// through the boot-loader, into a firmware file or against one, by the same
// sequences as the window's backup, with a production record line for each.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/record_output.h"
#include "cli/session.h"
#include "cli/terminal_host.h"
#include "cli/unit_runs.h"
#include "core/text_format.h"
#include "core/utf8_path.h"
#include "loader/boot_loader.h"
#include "record/load_record.h"
#include "sequences/text_ids.h"
#include "sequences/unit_read.h"

namespace orv::cli {
namespace {

struct ReadOptions {
  bool compare = false;
  std::string file;        // read: where the unit goes; compare: what it is compared with
  UnitStartOptions start;  // --processor, --adapter, --no-adapter
  bool yes = false;
};

const char* CommandName(const ReadOptions& o) {
  return o.compare ? "orvload compare" : "orvload read";
}

std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Each range where the unit differs from the file: a line for the operator
// and an event.
void ShowDifferences(const EventOutput& out, const Session& session, const UnitRead& read) {
  const std::string line = session.Text(text::kDifferingRange);
  for (const DifferingRange& d : read.differences) {
    out.Say(FormatDifferingRange(line, d.address, d.length, d.unitBytes, d.fileBytes));
    out.Event({{"event", "difference"},
               {"address", Hex4(d.address)},
               {"length", d.length},
               {"unit", d.unitBytes},
               {"file", d.fileBytes}});
  }
}

int ReadOrCompare(const ReadOptions& o, Invocation& invocation) {
  const EventOutput out(invocation.options.json);
  const std::string startedAt = RecordTimeNow();

  // A read's context holds no firmware; a compare's holds the file.
  FirmwareImage file;
  if (o.compare) {
    auto read = ReadFirmwareFile(o.file);
    if (!read) {
      const std::string rule(DescribeFault(read.fault()));
      out.Complain(std::string(CommandName(o)) + ": " + o.file + ": " + rule);
      return EndBeforeTheRun(out, kExitInvalidFile, rule);
    }
    file = std::move(read).image();
  }

  int exitCode = kExitError;
  auto session = OpenSession(out, invocation.options, exitCode);
  if (!session) return exitCode;
  const auto started = session->clock->Now();
  TerminalHost host(out,
                    {o.yes, false, IsTerminal(StandardStream::Input),
                     !out.json() && IsTerminal(StandardStream::Error)},
                    *session->clock, *session->texts, &invocation.interrupts);
  const LoadChoices choices{LoadTarget::Delegate,
                            AdapterPresent(o.start.Adapter(), *session, host)};
  if (host.refused()) return EndBeforeTheRun(out, kExitPromptRefused, "prompt refused");
  if (!OpenSessionPort(*session, *session, out)) return kExitPortUnavailable;

  RunState run;
  ExchangeGate gate;
  PreparedLoad load =
      SetUpLoad(UnitLink{*session->worker, session->reply, *session->texts, host, gate},
                *session->settings, run, file, SettingsFor(o.start.processor, *session), choices,
                [](unsigned size) { return ProgramBootLoader(size).image; });
  if (!load.context) {
    Refuse(out, *session, session->portName(), load.refusal);
    return kExitAdapterUnusable;
  }

  host.Serve(run);
  invocation.interrupts.Watch();
  UnitRead read;
  const LoadOutcome outcome = o.compare ? RunCompare(*load.context, read)
                                        : RunRead(*load.context, PathFromUtf8(o.file), read);
  int code = ExitCodeFor(outcome);
  const std::string text = ReadOutcomeText(*session->texts, outcome, o.compare, 512);
  if (host.refused()) code = kExitPromptRefused;
  code = ClosePortAndReport(*session, out, code);
  const double seconds = std::chrono::duration<double>(session->clock->Now() - started).count();
  if (read.fileError) out.Complain(std::string(CommandName(o)) + ": " + *read.fileError);
  ShowDifferences(out, *session, read);

  // A read's record tells what the file it made holds, once it is there.
  std::optional<FirmwareImage> written;
  if (!o.compare && outcome.done()) {
    if (auto made = ParseFirmwareFile(read.FileBytes())) written = std::move(made).image();
  }
  const ReadRecord record{o.compare ? ReadRecord::Operation::Compare : ReadRecord::Operation::Read,
                          startedAt,
                          session->portName(),
                          PathToUtf8(PathFromUtf8(o.file).filename()),
                          read.kind,
                          o.compare ? &file : (written ? &*written : nullptr),
                          read.serialNumber,
                          code,
                          text,
                          seconds,
                          read.differences.size(),
                          outcome.finding};
  const bool recorded =
      WriteRecordLine(out, invocation.options, *session->texts, RecordLine(record));

  nlohmann::json event{{"event", "outcome"}, {"code", code}, {"text", text}, {"file", o.file}};
  if (read.serialNumber) event["serialNumber"] = *read.serialNumber;
  if (o.compare) event["differences"] = read.differences.size();
  out.Event(event);
  if (!o.compare && outcome.done()) out.Say(FormatName(session->Text(text::kReadSavedAs), o.file));
  if (code == kExitDone && !recorded) return kExitError;
  return code;
}

void AddReadCommand(CLI::App& root, Invocation& run, bool compare) {
  auto o = std::make_shared<ReadOptions>();
  o->compare = compare;
  CLI::App* command =
      compare ? root.add_subcommand("compare",
                                    "Read the unit on the port through the boot-loader and "
                                    "compare it with a firmware file; nothing is written to it")
              : root.add_subcommand("read",
                                    "Read the unit on the port through the boot-loader into a "
                                    "firmware file; nothing is written to it");
  command
      ->add_option("FILE", o->file,
                   compare ? "the firmware file (*.BIN) the unit should hold"
                           : "the file to write (*.BIN): a delegate unit from 0xE180, a central "
                             "unit from 0x8000, to 0xFFFF; it appears only when the read is done")
      ->required();
  AddUnitStartOptions(*command, o->start);
  command->add_flag("--yes,-y", o->yes, "answer every question Yes or OK");
  command->footer(ExitStatusHelp());
  command->callback([o, &run] { run.exitStatus = ReadOrCompare(*o, run); });
}

}  // namespace

void AddReadCommands(CLI::App& root, Invocation& run) {
  AddReadCommand(root, run, false);
  AddReadCommand(root, run, true);
}

}  // namespace orv::cli
