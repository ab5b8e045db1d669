#include "scenario.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace orv::explore {
namespace {

using sim::UnitKind;

// Image bytes from the load address to the top of memory.
std::uint32_t ImageBytes(const Scenario& s) {
  return 0x10000 - s.loadAddress;
}

std::string VersionText(int hundredths) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
  return text;
}

// The unit's options, one line each: a choice as "key=value", or nothing to
// leave the option at its default. The unit's kind and the firmware file are
// picked before these run.
using UnitAxis = std::function<std::string(Rng&, const Scenario&)>;
const std::vector<UnitAxis>& UnitAxes() {
  static const std::vector<UnitAxis> axes = {
      [](Rng& r, const Scenario&) {
        return "cpu=" + r.Pick<std::string>({"A0", "A1", "E0", "E1"});
      },
      [](Rng& r, const Scenario&) {
        return std::string(r.Chance(0.7) ? "cable=adapter" : "cable=null-modem");
      },
      [](Rng& r, const Scenario&) {
        const std::vector<std::uint32_t> serials = {
            0, 0, 1, 1234, static_cast<std::uint32_t>(1 + r.Below(0xFFFFFD)), 0xFFFFFE, 0xFFFFFF};
        return "serial=" + std::to_string(r.Pick(serials));
      },
      // What the EEPROM holds: older, equal or newer firmware than the file,
      // a version that decides a central unit's memory model, or none.
      [](Rng& r, const Scenario& s) -> std::string {
        if (r.Chance(0.1)) return "firmware=none";
        if (r.Chance(0.05)) return "firmware=damaged";
        const int file = s.fileVersion;
        // A direct load mostly meets a central unit whose memory model fits
        // the file: 7424 bytes from 0.94 to 1.09, 7808 from 1.10 on.
        if (s.operation == Operation::DirectLoad && r.Chance(0.7)) {
          const bool small = s.loadAddress == sim::kDelegateLoadSmall;
          return "version=" + VersionText(small ? r.Pick<int>({94, 100, 109})
                                                : r.Pick<int>({110, 200, file + 10}));
        }
        const std::vector<int> versions = {file - 10, file, file + 10, 95, 109, 110, 250};
        return "version=" + VersionText(std::max(1, r.Pick(versions)));
      },
      [](Rng& r, const Scenario& s) -> std::string {
        if (s.unitKind != UnitKind::kCentral) return "";
        return "held=" + r.Pick<std::string>({"none", "1.09", "1.10", "2.00"});
      },
      [](Rng& r, const Scenario&) -> std::string {
        return r.Chance(0.8) ? "" : "identify=" + r.Pick<std::string>({"11", "13"});
      },
      [](Rng& r, const Scenario& s) -> std::string {
        return s.unitKind == UnitKind::kCentral ? "channel=" + std::to_string(r.Below(2)) : "";
      },
      [](Rng& r, const Scenario&) {
        return std::string(r.Chance(0.8) ? "write-cycle-ms=1" : "write-cycle-ms=5");
      },
      [](Rng& r, const Scenario&) { return "seed=" + std::to_string(1 + r.Below(1000000)); },
  };
  return axes;
}

void SetLineRate(double& field, double rate, bool on) {
  field = on ? rate : 0.0;
}

// Host bytes an operation sends, roughly: where a fault may start.
std::uint64_t HostBytes(const Scenario& s) {
  switch (s.operation) {
    case Operation::BootstrapLoad:
      return 600 + ImageBytes(s) * 21 / 20;
    case Operation::DirectLoad:
      return 60 + ImageBytes(s) * 6 / 5;
    default:
      return 60;
  }
}

// Simulated seconds an operation takes, roughly: where an action may fall.
double Seconds(const Scenario& s) {
  const double bytes = ImageBytes(s);
  switch (s.operation) {
    case Operation::BootstrapLoad:
      return 10 + bytes / 900 + (s.processor < 2 ? bytes * 0.002 : 0.0);
    case Operation::DirectLoad:
      return 5 + bytes / 800;
    default:
      return 5;
  }
}

Operation PickOperation(Rng& r) {
  const double x = r.Unit();
  if (x < 0.35) return Operation::BootstrapLoad;
  if (x < 0.55) return Operation::DirectLoad;
  if (x < 0.70) return Operation::Identify;
  if (x < 0.82) return Operation::SerialAssignment;
  if (x < 0.91) return Operation::Unlock;
  return Operation::DataChannel;
}

UnitKind PickUnitKind(Rng& r, Operation op) {
  double central = 0.5;
  if (op == Operation::BootstrapLoad) central = 0.25;
  if (op == Operation::DirectLoad) central = 0.9;
  if (op == Operation::Unlock || op == Operation::DataChannel) central = 0.85;
  return r.Chance(central) ? UnitKind::kCentral : UnitKind::kDelegate;
}

void PickFile(Rng& r, Scenario& s) {
  bool central = false;
  if (s.operation == Operation::BootstrapLoad)
    central = s.unitKind == UnitKind::kCentral ? r.Chance(0.85) : r.Chance(0.1);
  s.fileKind = central ? UnitKind::kCentral : UnitKind::kDelegate;
  s.loadAddress = central         ? sim::kCentralLoad
                  : r.Chance(0.5) ? sim::kDelegateLoadSmall
                                  : sim::kDelegateLoadLarge;
  s.fileVersion = static_cast<std::uint16_t>(r.Pick<int>({100, 110, 200, 210, 300}));
}

std::optional<std::int32_t> PickCounter(Rng& r) {
  const double x = r.Unit();
  if (x < 0.4) return std::nullopt;
  if (x < 0.7) return static_cast<std::int32_t>(999 + r.Below(1000));
  if (x < 0.9) return r.Pick<std::int32_t>({0xFFFFFC, 0xFFFFFD, 0xFFFFFE, 0xFFFFFF, 0x1000000});
  return r.Pick<std::int32_t>({-1, 0, 0x7FFFFFFF});
}

int CpuIndex(const std::string& unit) {
  for (int i = 0; i < 4; ++i) {
    static const char* names[] = {"cpu=A0", "cpu=A1", "cpu=E0", "cpu=E1"};
    if (unit.find(names[i]) != std::string::npos) return i;
  }
  return 3;
}

}  // namespace

const char* Name(Operation operation) {
  switch (operation) {
    case Operation::BootstrapLoad:
      return "bootstrap load";
    case Operation::DirectLoad:
      return "direct load";
    case Operation::Identify:
      return "identify";
    case Operation::SerialAssignment:
      return "serial number";
    case Operation::Unlock:
      return "unlock";
    case Operation::DataChannel:
      return "data channel";
  }
  return "?";
}

const char* Name(ActionKind kind) {
  switch (kind) {
    case ActionKind::Stop:
      return "stop";
    case ActionKind::PortChange:
      return "port-change";
    case ActionKind::CloseWindow:
      return "close-window";
    case ActionKind::LoadMenu:
      return "load-menu";
    case ActionKind::ConfigureMenu:
      return "configure-menu";
  }
  return "?";
}

// One line per fault.
const std::vector<FaultKind>& FaultKinds() {
  static const std::vector<FaultKind> kinds = {
      {"ber-to-unit", 1e-5, 1e-2,
       [](sim::SimUnit&, sim::SimTime, FaultState& f, double rate, std::uint32_t, bool on) {
         SetLineRate(f.toUnit.bit_error_rate, rate, on);
       }},
      {"ber-to-host", 1e-5, 1e-2,
       [](sim::SimUnit&, sim::SimTime, FaultState& f, double rate, std::uint32_t, bool on) {
         SetLineRate(f.toHost.bit_error_rate, rate, on);
       }},
      {"drop-to-unit", 1e-3, 0.2,
       [](sim::SimUnit&, sim::SimTime, FaultState& f, double rate, std::uint32_t, bool on) {
         SetLineRate(f.toUnit.drop_rate, rate, on);
       }},
      {"drop-to-host", 1e-3, 0.2,
       [](sim::SimUnit&, sim::SimTime, FaultState& f, double rate, std::uint32_t, bool on) {
         SetLineRate(f.toHost.drop_rate, rate, on);
       }},
      {"noise-to-unit", 1e-3, 0.2,
       [](sim::SimUnit&, sim::SimTime, FaultState& f, double rate, std::uint32_t, bool on) {
         SetLineRate(f.toUnit.noise_rate, rate, on);
       }},
      {"noise-to-host", 1e-3, 0.2,
       [](sim::SimUnit&, sim::SimTime, FaultState& f, double rate, std::uint32_t, bool on) {
         SetLineRate(f.toHost.noise_rate, rate, on);
       }},
      {"silence", 0, 0,
       [](sim::SimUnit& u, sim::SimTime, FaultState&, double, std::uint32_t, bool on) {
         u.SetMute(on);
       }},
      // param picks a cell of the unit's EEPROM, whatever its size.
      {"stuck-cell", 0, 0,
       [](sim::SimUnit& u, sim::SimTime, FaultState&, double, std::uint32_t param, bool on) {
         const std::uint32_t size = 0x10000 - u.eeprom_base();
         u.eeprom().SetStuckCell(on ? std::optional<std::uint32_t>(param % size) : std::nullopt);
       }},
      // The power comes back only as the cable or the operator brings it.
      {"power-loss", 0, 0,
       [](sim::SimUnit& u, sim::SimTime now, FaultState&, double, std::uint32_t, bool on) {
         if (on) u.LosePowerAt(now);
       }},
  };
  return kinds;
}

Scenario PickScenario(std::uint64_t seed) {
  Rng r(seed);
  Scenario s;
  s.seed = seed;
  s.operation = PickOperation(r);
  s.unitKind = PickUnitKind(r, s.operation);
  PickFile(r, s);
  s.unit = s.unitKind == UnitKind::kCentral ? "sim:central" : "sim:delegate";
  for (const UnitAxis& axis : UnitAxes()) {
    const std::string option = axis(r, s);
    if (!option.empty()) s.unit += "," + option;
  }

  // The settings mostly agree with the unit on the bench.
  const int cpu = CpuIndex(s.unit);
  s.processor = r.Chance(0.8) ? cpu : static_cast<int>(r.Below(4));
  const bool adapter = s.unit.find("cable=adapter") != std::string::npos;
  if (r.Chance(0.85)) {
    s.adapterSelection = adapter ? 1 : 0;
  } else {
    s.adapterSelection = static_cast<int>(r.Below(3));
    s.adapterAnswer = r.Chance(0.5) ? adapter : !adapter;
  }
  s.delegateCounter = PickCounter(r);
  s.centralCounter = PickCounter(r);
  s.resetParameters = r.Chance(0.25);

  s.nextFree = r.Chance(0.5);
  s.typed = r.Pick<double>({0, 1, static_cast<double>(1 + r.Below(0xFFFFFD)), 0xFFFFFE, 0xFFFFFF,
                            0x1000000, 9999999999.0});
  s.baseChecked = r.Chance(0.5);
  s.channel = static_cast<int>(r.Below(2));

  const std::uint64_t hostBytes = HostBytes(s);
  const double x = r.Unit();
  const int faults = x < 0.35 ? 0 : x < 0.8 ? 1 : 2;
  for (int i = 0; i < faults; ++i) {
    FaultSpan f;
    f.kind = r.Below(FaultKinds().size());
    const FaultKind& kind = FaultKinds()[f.kind];
    f.from = r.Below(hostBytes);
    f.length = r.Chance(0.5) ? 0 : 1 + r.Below(std::max<std::uint64_t>(hostBytes / 4, 1));
    f.rate = kind.maxRate > 0 ? r.LogBetween(kind.minRate, kind.maxRate) : 0;
    f.param = static_cast<std::uint32_t>(r.Below(0x10000));
    s.faults.push_back(f);
  }

  const bool load = s.operation == Operation::BootstrapLoad || s.operation == Operation::DirectLoad;
  const double seconds = Seconds(s);
  const double y = r.Unit();
  const int actions = y < 0.4 ? 0 : y < 0.8 ? 1 : 2;
  for (int i = 0; i < actions; ++i) {
    TimedAction a;
    const double k = r.Unit();
    if (load) {
      a.kind = k < 0.4    ? ActionKind::Stop
               : k < 0.55 ? ActionKind::PortChange
               : k < 0.7  ? ActionKind::CloseWindow
               : k < 0.85 ? ActionKind::LoadMenu
                          : ActionKind::ConfigureMenu;
    } else {
      a.kind = k < 0.35   ? ActionKind::PortChange
               : k < 0.5  ? ActionKind::CloseWindow
               : k < 0.75 ? ActionKind::LoadMenu
                          : ActionKind::ConfigureMenu;
    }
    a.at = r.Unit() * seconds;
    a.answer = r.Chance(0.7) ? Answer::Yes : Answer::No;
    s.actions.push_back(a);
  }
  if (r.Chance(0.3)) s.refusedPrompts.push_back(static_cast<int>(r.Below(5)));

  // Choices added later draw from a stream of their own, so that every
  // earlier seed keeps the scenario it had: the read-back, a unit that runs
  // whatever it holds, a worn cell somewhere in the file's range.
  Rng later(seed ^ 0x5EED0F1A7E5ull);
  s.verifyAfterLoad = later.Chance(0.8);
  if (later.Chance(0.4)) s.unit += ",self-check=off";
  if (later.Chance(0.15)) {
    char cell[40];
    std::snprintf(cell, sizeof cell, ",weak-cell=0x%04X:0x%02X",
                  static_cast<unsigned>(s.loadAddress + later.Below(ImageBytes(s))),
                  1u << later.Below(8));
    s.unit += cell;
  }
  return s;
}

std::string Describe(const Scenario& s) {
  static const char* adapterNames[] = {"never", "always", "ask"};
  std::ostringstream out;
  out << s.unit << " | processor " << s.processor << ", adapter "
      << adapterNames[std::clamp(s.adapterSelection, 0, 2)];
  if (s.adapterSelection == 2) out << (s.adapterAnswer ? " (yes)" : " (no)");
  out << ", counters D=" << (s.delegateCounter ? std::to_string(*s.delegateCounter) : "-")
      << " C=" << (s.centralCounter ? std::to_string(*s.centralCounter) : "-");
  if (s.resetParameters) out << ", reset parameters";
  if (!s.verifyAfterLoad) out << ", no read-back";
  char file[64];
  std::snprintf(file, sizeof file, " | file %s $%04X v%s",
                s.fileKind == UnitKind::kCentral ? "central" : "delegate",
                static_cast<unsigned>(s.loadAddress), VersionText(s.fileVersion).c_str());
  out << file << " | " << Name(s.operation);
  if (s.operation == Operation::SerialAssignment) {
    if (s.nextFree)
      out << " (next free)";
    else
      out << " (typed " << static_cast<std::uint64_t>(s.typed)
          << (s.baseChecked ? ", as base)" : ")");
  }
  if (s.operation == Operation::DataChannel) out << " (" << s.channel << ")";
  if (!s.faults.empty()) {
    out << " | faults:";
    for (const FaultSpan& f : s.faults) {
      out << ' ' << FaultKinds()[f.kind].name;
      if (f.rate > 0) out << ' ' << f.rate;
      if (FaultKinds()[f.kind].name == std::string("stuck-cell")) out << " #" << f.param;
      out << " from byte " << f.from;
      if (f.length) out << " for " << f.length;
    }
  }
  if (!s.actions.empty()) {
    out << " | actions:";
    for (const TimedAction& a : s.actions) {
      char at[32];
      std::snprintf(at, sizeof at, "%.2f", a.at);
      out << ' ' << Name(a.kind);
      if (a.kind == ActionKind::Stop || a.kind == ActionKind::CloseWindow)
        out << (a.answer == Answer::Yes ? "(yes)" : "(no)");
      out << " at " << at << " s";
    }
  }
  for (int p : s.refusedPrompts) out << " | refuses prompt " << p;
  return out.str();
}

}  // namespace orv::explore
