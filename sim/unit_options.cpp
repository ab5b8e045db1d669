#include "sim/unit_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <vector>

namespace orv::sim {
namespace {

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<std::uint64_t> Number(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<double> Rate(std::string_view text) {
  std::string s(text);
  char* end = nullptr;
  double value = std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || value < 0.0 || value > 1.0) return std::nullopt;
  return value;
}

// "2.10" -> 210; exactly two decimals, as the version is kept in hundredths.
std::optional<std::uint16_t> Version(std::string_view text) {
  auto dot = text.find('.');
  if (dot == std::string_view::npos || text.size() - dot != 3) return std::nullopt;
  auto whole = Number(text.substr(0, dot));
  auto hundredths = Number(text.substr(dot + 1));
  if (!whole || !hundredths || *whole > 654) return std::nullopt;
  std::uint64_t v = *whole * 100 + *hundredths;
  if (v > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

// One option key and what its value does to the options; false: a bad value.
struct OptionKey {
  std::string_view key;
  bool (*apply)(UnitOptions& o, std::string_view value);
};

// A key whose value is one of a few words.
template <class T, std::size_t N>
bool Choose(T& field, std::string_view value,
            const std::array<std::pair<std::string_view, T>, N>& words) {
  for (const auto& [word, chosen] : words) {
    if (value == word) {
      field = chosen;
      return true;
    }
  }
  return false;
}

// A rate key sets one field of one direction's line faults.
template <double LineFaults::*Field, bool ToUnit>
bool SetRate(UnitOptions& o, std::string_view value) {
  const auto rate = Rate(value);
  if (!rate) return false;
  (ToUnit ? o.faults.to_unit : o.faults.to_host).*Field = *rate;
  return true;
}

// A moment of the run, in milliseconds after the port opened.
template <std::optional<SimTime> FaultPlan::*Field>
bool SetMoment(UnitOptions& o, std::string_view value) {
  const auto n = Number(value);
  if (n) o.faults.*Field = std::chrono::milliseconds{*n};
  return n.has_value();
}

constexpr OptionKey kOptionKeys[] = {
    {"cpu",
     [](UnitOptions& o, std::string_view v) {
       const auto named = ProcessorNamed(v);
       if (named) o.cpu = *named;
       return named.has_value();
     }},
    {"cable",
     [](UnitOptions& o, std::string_view v) {
       return Choose<CableKind, 2>(
           o.cable, v,
           {{{"adapter", CableKind::kLoaderAdapter}, {"null-modem", CableKind::kNullModem}}});
     }},
    {"serial",
     [](UnitOptions& o, std::string_view v) {
       const auto n = Number(v);
       if (!n || *n > 0xFFFFFF) return false;
       o.serial_number = static_cast<std::uint32_t>(*n);
       return true;
     }},
    {"version",
     [](UnitOptions& o, std::string_view v) {
       o.version = Version(v);
       return o.version.has_value();
     }},
    {"held",
     [](UnitOptions& o, std::string_view v) {
       if (v == "none") {
         o.held_version.reset();
         return true;
       }
       o.held_version = Version(v);
       return o.held_version.has_value();
     }},
    {"firmware",
     [](UnitOptions& o, std::string_view v) {
       return Choose<ImageState, 4>(o.image, v,
                                    {{{"valid", ImageState::kValid},
                                      {"damaged", ImageState::kDamaged},
                                      {"foreign", ImageState::kForeign},
                                      {"none", ImageState::kNone}}});
     }},
    {"identify",
     [](UnitOptions& o, std::string_view v) {
       const auto n = Number(v);
       if (!n || (*n != 11 && *n != 13 && *n != 16)) return false;
       o.identify_length = static_cast<int>(*n);
       return true;
     }},
    {"channel",
     [](UnitOptions& o, std::string_view v) {
       const auto n = Number(v);
       if (!n || *n > 1) return false;
       o.data_channel = static_cast<std::uint8_t>(*n);
       return true;
     }},
    {"write-cycle-ms",
     [](UnitOptions& o, std::string_view v) {
       const auto n = Number(v);
       if (!n || *n > 1000) return false;
       o.write_cycle = std::chrono::milliseconds{*n};
       return true;
     }},
    {"id",
     [](UnitOptions& o, std::string_view v) {
       o.id = std::string(v);
       return !v.empty();
     }},
    {"state",
     [](UnitOptions& o, std::string_view v) {
       o.state_file = std::string(v);
       return !v.empty();
     }},
    {"log",
     [](UnitOptions& o, std::string_view v) {
       o.log_file = std::string(v);
       return !v.empty();
     }},
    {"clock",
     [](UnitOptions& o, std::string_view v) {
       return Choose<bool, 2>(o.virtual_clock, v, {{{"real", false}, {"virtual", true}}});
     }},
    {"seed",
     [](UnitOptions& o, std::string_view v) {
       const auto n = Number(v);
       if (!n || *n > 0xFFFFFFFF) return false;
       o.seed = static_cast<std::uint32_t>(*n);
       return true;
     }},
    {"mute",
     [](UnitOptions& o, std::string_view v) {
       o.faults.mute = true;
       return v.empty();
     }},
    {"refuse-serial",
     [](UnitOptions& o, std::string_view v) {
       o.faults.refuse_serial = true;
       return v.empty();
     }},
    {"stuck-cell",
     [](UnitOptions& o, std::string_view v) {
       const auto n = Number(v);
       if (!n || *n > 0xFFFF) return false;
       o.faults.stuck_cell = static_cast<std::uint16_t>(*n);
       return true;
     }},
    {"weak-cell",
     [](UnitOptions& o, std::string_view v) {
       const auto colon = v.find(':');
       const auto address = Number(v.substr(0, colon));
       const auto mask = colon == std::string_view::npos ? std::optional<std::uint64_t>{0x01}
                                                         : Number(v.substr(colon + 1));
       if (!address || *address > 0xFFFF || !mask || *mask == 0 || *mask > 0xFF) return false;
       o.faults.weak_cell = FaultPlan::WeakCell{static_cast<std::uint16_t>(*address),
                                                static_cast<std::uint8_t>(*mask)};
       return true;
     }},
    {"self-check",
     [](UnitOptions& o, std::string_view v) {
       return Choose<bool, 2>(o.self_check, v, {{{"on", true}, {"off", false}}});
     }},
    {"power-loss-ms", SetMoment<&FaultPlan::power_loss_at>},
    {"pull-ms", SetMoment<&FaultPlan::pulled_at>},
    {"ber-to-unit", SetRate<&LineFaults::bit_error_rate, true>},
    {"ber-to-host", SetRate<&LineFaults::bit_error_rate, false>},
    {"drop-to-unit", SetRate<&LineFaults::drop_rate, true>},
    {"drop-to-host", SetRate<&LineFaults::drop_rate, false>},
    {"noise-to-unit", SetRate<&LineFaults::noise_rate, true>},
    {"noise-to-host", SetRate<&LineFaults::noise_rate, false>},
};

}  // namespace

Result<UnitOptions> ParseUnitName(std::string_view name) {
  if (!name.starts_with(kSimPrefix))
    return Error{"not a simulated unit: '" + std::string(name) + "'"};
  auto parts = Split(name.substr(kSimPrefix.size()), ',');
  UnitOptions o;
  if (!Choose<UnitKind, 2>(o.kind, parts[0],
                           {{{"delegate", UnitKind::kDelegate}, {"central", UnitKind::kCentral}}}))
    return Error{"unknown simulated unit '" + std::string(parts[0]) + "' (delegate or central)"};

  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    const auto eq = part.find('=');
    const std::string_view key = part.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? "" : part.substr(eq + 1);
    const auto* option = std::find_if(std::begin(kOptionKeys), std::end(kOptionKeys),
                                      [&](const OptionKey& k) { return k.key == key; });
    if (option == std::end(kOptionKeys))
      return Error{"unknown simulated unit option '" + std::string(key) + "'"};
    if (!option->apply(o, value))
      return Error{"bad simulated unit option '" + std::string(part) + "'"};
  }
  return o;
}

bool WantsVirtualClock(std::string_view port_name) {
  if (!port_name.starts_with(kSimPrefix)) return false;
  auto options = ParseUnitName(port_name);
  return options.ok() && options->virtual_clock;
}

std::optional<std::string> FileOfTwoUnits(std::span<const std::string> port_names) {
  std::vector<std::string> files;
  for (const std::string& name : port_names) {
    if (!name.starts_with(kSimPrefix)) continue;
    auto options = ParseUnitName(name);
    if (!options.ok()) continue;
    for (const std::string* file : {&options->state_file, &options->log_file}) {
      if (file->empty()) continue;
      if (std::find(files.begin(), files.end(), *file) != files.end()) return *file;
      files.push_back(*file);
    }
  }
  return std::nullopt;
}

}  // namespace orv::sim
