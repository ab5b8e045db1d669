// orvload ports: the serial ports of this machine and the COM numbers that
// reach them; --map COMn NAME sets one entry of the Ports key.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/event_output.h"
#include "cli/exit_codes.h"
#include "cli/session.h"
#include "core/user_settings.h"
#include "serial/port_names.h"

namespace orv::cli {
namespace {

int Ports(const std::vector<std::string>& map, const GlobalOptions& globals) {
  const EventOutput out(globals.json);
  auto ports = OpenUserSettings(kPortsSubKey);
  if (!ports) {
    out.Complain("orvload ports: settings: " + ports.error().message);
    return kExitError;
  }
  if (map.size() == 2) {
    const auto number = ComNumber(map[0]);
    if (!number) {
      out.Complain("orvload ports: " + map[0] + " is not COM1 to COM32");
      return kExitUsage;
    }
    if (auto written = (*ports)->WriteString(serial::ComName(*number), map[1]); !written) {
      out.Complain("orvload ports: " + written.error().message);
      return kExitError;
    }
    out.Say(serial::ComName(*number) + " = " + map[1]);
    out.Event({{"event", "port-map"}, {"com", serial::ComName(*number)}, {"device", map[1]}});
    return kExitDone;
  }
  const auto lookup = serial::PortNamesFrom(ports->get());
  for (const auto& port : serial::ListSystemPorts(lookup)) {
    const std::string com = port.com_number ? serial::ComName(port.com_number) : "-";
    // The stable name beside the device, for the Ports entry of a USB adapter.
    out.Say(com + "\t" + port.device + (port.stable_name.empty() ? "" : "\t" + port.stable_name));
    out.Event({{"event", "port"},
               {"device", port.device},
               {"com", port.com_number ? nlohmann::json(com) : nullptr},
               {"stableName", port.stable_name.empty() ? nlohmann::json(nullptr)
                                                       : nlohmann::json(port.stable_name)}});
  }
  // Entries naming something the scan cannot see (a simulated unit, say).
  for (int n = serial::kFirstComPort; n <= serial::kLastComPort; ++n) {
    const auto name = lookup(serial::ComName(n));
    if (!name || name->rfind("sim:", 0) != 0) continue;
    out.Say(serial::ComName(n) + "\t" + *name);
    out.Event({{"event", "port"}, {"device", *name}, {"com", serial::ComName(n)}});
  }
  return kExitDone;
}

}  // namespace

void AddPortsCommand(CLI::App& root, Invocation& run) {
  auto map = std::make_shared<std::vector<std::string>>();
  CLI::App* command =
      root.add_subcommand("ports", "List the serial ports and the COM number each is reached by");
  command->add_option("--map", *map, "COMn NAME: reach device or sim: name NAME as COMn")
      ->expected(2);
  command->callback([map, &run] { run.exitStatus = Ports(*map, run.options); });
}

}  // namespace orv::cli
