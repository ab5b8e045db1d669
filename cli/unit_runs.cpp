#include "cli/unit_runs.h"

#include "cli/exit_codes.h"
#include "sequences/adapter_choice.h"
#include "sequences/text_ids.h"

namespace orv::cli {

bool AdapterPresent(std::optional<bool> given, const SharedSession& s, TerminalHost& host) {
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

ProgramSettings SettingsFor(const std::string& processor, const SharedSession& session) {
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

std::string Refuse(const EventOutput& out, const SharedSession& session,
                   const std::string& portName, LoadRefusal refusal) {
  const std::string text = session.Text(RefusalTextId(refusal));
  out.Say(text);
  out.Complain("orvload: " + portName + ": " + session.Text(text::kPortCannotSetModemLines));
  EndBeforeTheRun(out, kExitAdapterUnusable, text);
  return text;
}

}  // namespace orv::cli
