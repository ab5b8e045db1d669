#include "line_scenario.h"

#include <cstdio>

#include "rng.h"

namespace orv::explore {
namespace {

using sim::UnitKind;

std::string Version(int hundredths) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
  return text;
}

const char* const kCpus[] = {"A0", "A1", "E0", "E1"};

// The options of one unit, its faults aside.
std::string UnitOptions(Rng& r, const LineScenario& s) {
  const bool central = s.direct || s.fileKind == UnitKind::kCentral;
  std::string unit = central ? "sim:central" : "sim:delegate";
  unit += ",clock=virtual";
  // Mostly the processor the settings name; now and then another.
  unit += std::string(",cpu=") + kCpus[r.Chance(0.9) ? s.processor : r.Below(4)];
  unit += (r.Chance(0.9) == s.adapter) ? ",cable=adapter" : ",cable=null-modem";
  const std::vector<std::uint32_t> serials = {
      0, 0, 0, 0, 0xFFFFFE, 1234, static_cast<std::uint32_t>(1 + r.Below(0xFFFFFD))};
  unit += ",serial=" + std::to_string(r.Pick(serials));
  if (r.Chance(0.05)) {
    unit += r.Chance(0.5) ? ",firmware=none" : ",firmware=damaged";
  } else {
    const int file = s.fileVersion;
    if (s.direct && r.Chance(0.8))
      unit += ",version=" + Version(r.Pick<int>({110, 200, file + 10}));
    else
      unit += ",version=" + Version(r.Pick<int>({file - 10, file, file + 10}));
  }
  if (central) unit += ",held=" + r.Pick<std::string>({"none", "1.10", "2.00"});
  if (r.Chance(0.1)) unit += ",identify=" + r.Pick<std::string>({"11", "13"});
  unit += r.Chance(0.8) ? ",write-cycle-ms=1" : ",write-cycle-ms=5";
  return unit;
}

// One fault of the unit or its line, whole-run: every port's faults are its own.
std::string Fault(Rng& r, const LineScenario& s) {
  const auto rate = [&](double lo, double hi) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", r.LogBetween(lo, hi));
    return std::string(text);
  };
  const std::uint32_t first = s.direct ? 0x8000 : s.loadAddress;
  const auto cell = [&] {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X",
                  static_cast<unsigned>(first + r.Below(0x10000 - first)));
    return std::string(text);
  };
  switch (r.Below(10)) {
    case 0:
      return ",ber-to-unit=" + rate(1e-6, 1e-3);
    case 1:
      return ",ber-to-host=" + rate(1e-6, 1e-3);
    case 2:
      return ",drop-to-unit=" + rate(1e-5, 1e-2);
    case 3:
      return ",drop-to-host=" + rate(1e-5, 1e-2);
    case 4:
      return ",noise-to-host=" + rate(1e-5, 1e-2);
    case 5:
      return ",mute";
    case 6:
      return ",stuck-cell=" + cell();
    case 7:
      return ",weak-cell=" + cell();
    default:
      return ",power-loss-ms=" + std::to_string(100 + r.Below(80000));
  }
}

std::vector<LinePort> PickPorts(Rng& r, const LineScenario& s, std::size_t count,
                                std::size_t firstId) {
  std::vector<LinePort> ports;
  for (std::size_t i = 0; i < count; ++i) {
    LinePort port;
    port.unit = UnitOptions(r, s) + ",id=" + std::to_string(firstId + i);
    if (r.Chance(0.4)) {
      port.faulty = true;
      port.unit += Fault(r, s) + ",seed=" + std::to_string(1 + r.Below(1000000));
    }
    if (r.Chance(0.12)) port.refusedPrompts.push_back(static_cast<int>(r.Below(4)));
    ports.push_back(port);
  }
  return ports;
}

std::optional<std::int32_t> PickCounter(Rng& r) {
  const double x = r.Unit();
  if (x < 0.3) return std::nullopt;
  if (x < 0.8) return static_cast<std::int32_t>(999 + r.Below(100000));
  // A counter with only a few numbers left, or none.
  if (x < 0.95) return static_cast<std::int32_t>(0xFFFFFF - r.Below(10));
  return r.Pick<std::int32_t>({-1, 0x7FFFFFFF});
}

}  // namespace

LineScenario PickLineScenario(std::uint64_t seed) {
  Rng r(seed);
  LineScenario s;
  s.seed = seed;
  s.direct = r.Chance(0.12);
  s.fileKind = !s.direct && r.Chance(0.1) ? UnitKind::kCentral : UnitKind::kDelegate;
  s.loadAddress = s.fileKind == UnitKind::kCentral ? sim::kCentralLoad
                  : r.Chance(0.5)                  ? sim::kDelegateLoadSmall
                                                   : sim::kDelegateLoadLarge;
  s.fileVersion = static_cast<std::uint16_t>(r.Pick<int>({110, 200, 210, 300}));
  s.processor = static_cast<int>(r.Chance(0.7) ? 3 : r.Below(4));
  s.adapter = r.Chance(0.8);
  s.verify = r.Chance(0.7);
  s.resetParameters = r.Chance(0.15);
  s.counter = PickCounter(r);
  if (r.Chance(0.1)) s.ctrlC = r.Unit() * 60;
  s.ports = PickPorts(r, s, 2 + r.Below(7), 1);
  if (r.Chance(0.25)) s.otherProcess = PickPorts(r, s, 1 + r.Below(4), 100);
  return s;
}

std::string Describe(const LineScenario& s) {
  char head[192];
  std::snprintf(head, sizeof head,
                "%s of %s firmware %s at 0x%04X, processor %s, %s, read-back %s%s, counter %s",
                s.direct ? "direct load" : "bootstrap load",
                s.fileKind == UnitKind::kCentral ? "central" : "delegate",
                Version(s.fileVersion).c_str(), static_cast<unsigned>(s.loadAddress),
                kCpus[s.processor], s.adapter ? "--adapter" : "--no-adapter",
                s.verify ? "on" : "off", s.resetParameters ? ", --reset-parameters" : "",
                s.counter ? std::to_string(*s.counter).c_str() : "missing");
  std::string text = head;
  if (s.ctrlC) text += ", Ctrl-C at " + std::to_string(*s.ctrlC) + " s";
  const auto ports = [](const std::vector<LinePort>& group) {
    std::string list;
    for (const LinePort& p : group) {
      list += " --port " + p.unit;
      for (int n : p.refusedPrompts) list += " (refuses question " + std::to_string(n) + ")";
    }
    return list;
  };
  text += " |" + ports(s.ports);
  if (!s.otherProcess.empty()) text += " | beside:" + ports(s.otherProcess);
  return text;
}

}  // namespace orv::explore
