// The configuration operations on an attached unit: identify, set-serial,
// unlock and set-channel. Each identifies the unit first, as the window's
// configuration pages do, so the line is in the state the others expect.

#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/record_output.h"
#include "cli/session.h"
#include "cli/terminal_host.h"
#include "core/text_format.h"
#include "record/load_record.h"
#include "sequences/central_unlock.h"
#include "sequences/serial_number_assignment.h"
#include "sequences/text_ids.h"
#include "sequences/unit_identification.h"

namespace orv::cli {
namespace {

enum class Operation { Identify, SetSerial, Unlock, SetChannel };

struct ConfigureOptions {
  Operation operation = Operation::Identify;
  std::uint32_t serial = 0;
  bool next = false;
  std::string channel;
  bool yes = false;
};

// The unit's type in the events, for scripts: never translated.
const char* UnitTypeName(IdentifyOutcome outcome) {
  return outcome == IdentifyOutcome::Central ? "central" : "delegate";
}

const char* ChannelName(int index) {
  return index == 0 ? "5.61" : index == 1 ? "5.32" : "unknown";
}

int Configure(const ConfigureOptions& o, const Invocation& invocation) {
  const EventOutput out(invocation.options.json);
  int exitCode = kExitError;
  auto session = OpenSession(out, invocation.options, exitCode);
  if (!session) return exitCode;
  TerminalHost host(out, {o.yes, false, IsTerminal(StandardStream::Input), false}, *session->clock,
                    *session->texts);
  ExchangeGate gate;
  UnitLink link{*session->worker, session->reply, *session->texts, host, gate};
  const IdentifyResult id = IdentifyUnit(link, session->port.portNumber);
  if (id.outcome == IdentifyOutcome::PortUnavailable) {
    (void)OpenSessionPort(*session, *session, out);
    return kExitPortUnavailable;
  }
  if (id.outcome != IdentifyOutcome::Central && id.outcome != IdentifyOutcome::Delegate) {
    const int code = ClosePortAndReport(*session, out, kExitOperationFailed);
    out.Event({{"event", "outcome"}, {"code", code}, {"text", "no unit identified"}});
    return code;
  }
  const FirmwareKind unitKind =
      id.outcome == IdentifyOutcome::Central ? FirmwareKind::Central : FirmwareKind::Delegate;
  nlohmann::json unit{{"event", "unit"},
                      {"unitType", UnitTypeName(id.outcome)},
                      {"serialNumber", id.serialNumber},
                      {"version", id.version / 100.0}};
  const int typeName =
      id.outcome == IdentifyOutcome::Central ? text::kCentralUnitName : text::kDelegateUnitName;
  std::string line =
      FormatStrings(session->Text(text::kUnitLine),
                    {session->Text(typeName), id.serialText, VersionText(id.version)});
  if (id.channelRead == DataChannelRead::Read) {
    unit["dataChannel"] = ChannelName(id.dataChannel);
    line += FormatName(session->Text(text::kDataChannelSuffix), ChannelName(id.dataChannel));
  }
  out.Say(line);
  out.Event(unit);

  int code = kExitDone;
  std::string outcome = "identified";
  switch (o.operation) {
    case Operation::Identify:
      break;
    case Operation::SetSerial: {
      // A number given on the command line leaves the counter alone; --next
      // takes the counter's next number before the unit is sent it.
      const SerialWriteRequest request{o.serial, unitKind,
                                       o.next ? CounterUse::Next : CounterUse::None};
      const SerialWriteResult written = SaveSerialNumber(link, *session->settings, request);
      if (written.counterError) {
        out.Complain("orvload: " + session->Text(text::kSettingsName) + ": " +
                     written.counterError->message);
      }
      switch (written.outcome) {
        case SerialWriteOutcome::Written:
          outcome = "serial number written";
          out.Event({{"event", "serial-number"},
                     {"before", id.serialNumber},
                     {"after", written.serialNumber}});
          break;
        case SerialWriteOutcome::CounterUsedUp:
          code = kExitSerialCounterUsedUp;
          outcome = "serial number counter used up";
          break;
        case SerialWriteOutcome::CounterNotSaved:
          code = kExitSerialCounterNotSaved;
          outcome = "serial number counter not saved";
          break;
        default:
          code = kExitOperationFailed;
          outcome = "serial number not written";
          break;
      }
      if (written.unusedSerial) {
        const std::string line = UnusedSerialRecordLine(
            {RecordTimeNow(), session->portName(), unitKind, *written.unusedSerial});
        if (!WriteRecordLine(out, invocation.options, *session->texts, line)) code = kExitError;
      }
      break;
    }
    case Operation::Unlock:
      if (id.outcome != IdentifyOutcome::Central) {
        out.Complain("orvload unlock: " + session->Text(text::kNotACentralUnit));
        code = kExitOperationFailed;
        outcome = "not a central unit";
      } else if (UnlockCentralUnit(link) != CentralRequestOutcome::Done) {
        code = kExitOperationFailed;
        outcome = "unlock failed";
      } else {
        outcome = "unlocked";
      }
      break;
    case Operation::SetChannel:
      if (id.channelRead != DataChannelRead::Read) {
        out.Complain("orvload set-channel: " + session->Text(text::kNoDataChannel));
        code = kExitOperationFailed;
        outcome = "no data channel";
      } else if (StoreDataChannel(link, o.channel == "5.61" ? 0 : 1) !=
                 CentralRequestOutcome::Done) {
        code = kExitOperationFailed;
        outcome = "data channel not stored";
      } else {
        outcome = "data channel stored";
      }
      break;
  }
  code = ClosePortAndReport(*session, out, code);
  out.Event({{"event", "outcome"}, {"code", code}, {"text", outcome}});
  return code;
}

CLI::App* AddConfigureCommand(CLI::App& root, const char* name, const char* help,
                              std::shared_ptr<ConfigureOptions> o, Operation operation,
                              Invocation& run) {
  CLI::App* command = root.add_subcommand(name, help);
  command->add_flag("--yes,-y", o->yes, "answer every question Yes or OK");
  command->footer(ExitStatusHelp());
  command->callback([o, operation, &run] {
    o->operation = operation;
    run.exitStatus = Configure(*o, run);
  });
  return command;
}

}  // namespace

void AddConfigureCommands(CLI::App& root, Invocation& run) {
  auto o = std::make_shared<ConfigureOptions>();
  AddConfigureCommand(root, "identify",
                      "Identify the unit on the port: type, serial number, version", o,
                      Operation::Identify, run);
  CLI::App* setSerial =
      AddConfigureCommand(root, "set-serial", "Give the unit on the port a new serial number", o,
                          Operation::SetSerial, run);
  // One of the two, in a group of their own: --yes is not counted.
  CLI::Option_group* which = setSerial->add_option_group("number");
  which->add_option("N", o->serial, "the serial number, 1 to 16777215")
      ->check(CLI::Range(1u, kHighestSerialNumber));
  which->add_flag("--next", o->next, "the next free number of the unit type's counter");
  which->require_option(1);
  AddConfigureCommand(root, "unlock", "Unlock the central unit on the port", o, Operation::Unlock,
                      run);
  CLI::App* setChannel = AddConfigureCommand(
      root, "set-channel", "Store the data channel of the central unit on the port", o,
      Operation::SetChannel, run);
  setChannel->add_option("MHZ", o->channel, "5.61 or 5.32")
      ->required()
      ->check(CLI::IsMember({"5.61", "5.32"}));
}

}  // namespace orv::cli
