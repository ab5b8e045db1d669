#include "cli/unit_runs.h"

#include "cli/exit_codes.h"
#include "core/utf8_path.h"
#include "record/record_file.h"
#include "sequences/adapter_choice.h"

namespace orv::cli {

bool AdapterPresent(std::optional<bool> given, const Session& s, TerminalHost& host) {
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

ProgramSettings SettingsFor(const std::string& processor, const Session& session) {
  ProgramSettings program = session.program;
  if (!processor.empty()) {
    ApplyProcessorType(program, static_cast<std::int32_t>(*ProcessorNamed(processor)));
  }
  return program;
}

int EndBeforeTheRun(const EventOutput& out, int code, const std::string& text) {
  out.Event({{"event", "outcome"}, {"code", code}, {"text", text}});
  return code;
}

int Refuse(const EventOutput& out, const Session& session, LoadRefusal refusal) {
  const std::string text = session.Text(RefusalTextId(refusal));
  out.Say(text);
  out.Complain("orvload: " + session.portName + ": the port cannot set RTS and DTR");
  return EndBeforeTheRun(out, kExitAdapterUnusable, text);
}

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

}  // namespace orv::cli
