#include "cli/unit_runs.h"

#include <CLI/CLI.hpp>

#include "cli/exit_codes.h"
#include "core/processors.h"
#include "sequences/adapter_choice.h"
#include "sequences/text_ids.h"

namespace orv::cli {

std::optional<bool> UnitStartOptions::Adapter() const {
  if (adapter) return true;
  if (noAdapter) return false;
  return std::nullopt;
}

void AddUnitStartOptions(CLI::App& command, UnitStartOptions& options) {
  command
      .add_option("--processor", options.processor,
                  "the unit's processor; default: the TargetProcessorType setting")
      ->check(CLI::IsMember(ProcessorNames()));
  auto* adapter =
      command.add_flag("--adapter", options.adapter, "a loader adapter drives power and bootstrap");
  command.add_flag("--no-adapter", options.noAdapter, "no adapter: the prompts ask for each step")
      ->excludes(adapter);
}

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
