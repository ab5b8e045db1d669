#include "sim/unit_options.h"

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

}  // namespace

Result<UnitOptions> ParseUnitName(std::string_view name) {
  if (!name.starts_with(kSimPrefix))
    return Error{"not a simulated unit: '" + std::string(name) + "'"};
  auto parts = Split(name.substr(kSimPrefix.size()), ',');
  UnitOptions o;
  if (parts[0] == "delegate")
    o.kind = UnitKind::kDelegate;
  else if (parts[0] == "central")
    o.kind = UnitKind::kCentral;
  else
    return Error{"unknown simulated unit '" + std::string(parts[0]) + "' (delegate or central)"};

  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    auto eq = part.find('=');
    std::string_view key = part.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? "" : part.substr(eq + 1);
    auto bad = [&] { return Error{"bad simulated unit option '" + std::string(part) + "'"}; };
    auto number = Number(value);
    if (key == "cpu") {
      if (value == "A0")
        o.cpu = Cpu::kA0;
      else if (value == "A1")
        o.cpu = Cpu::kA1;
      else if (value == "E0")
        o.cpu = Cpu::kE0;
      else if (value == "E1")
        o.cpu = Cpu::kE1;
      else
        return bad();
    } else if (key == "cable") {
      if (value == "adapter")
        o.cable = CableKind::kLoaderAdapter;
      else if (value == "null-modem")
        o.cable = CableKind::kNullModem;
      else
        return bad();
    } else if (key == "serial") {
      if (!number || *number > 0xFFFFFF) return bad();
      o.serial_number = static_cast<std::uint32_t>(*number);
    } else if (key == "version") {
      o.version = Version(value);
      if (!o.version) return bad();
    } else if (key == "held") {
      if (value == "none") {
        o.held_version.reset();
      } else {
        o.held_version = Version(value);
        if (!o.held_version) return bad();
      }
    } else if (key == "firmware") {
      if (value == "valid")
        o.image = ImageState::kValid;
      else if (value == "damaged")
        o.image = ImageState::kDamaged;
      else if (value == "foreign")
        o.image = ImageState::kForeign;
      else if (value == "none")
        o.image = ImageState::kNone;
      else
        return bad();
    } else if (key == "identify") {
      if (!number || (*number != 11 && *number != 13 && *number != 16)) return bad();
      o.identify_length = static_cast<int>(*number);
    } else if (key == "channel") {
      if (!number || *number > 1) return bad();
      o.data_channel = static_cast<std::uint8_t>(*number);
    } else if (key == "write-cycle-ms") {
      if (!number || *number > 1000) return bad();
      o.write_cycle = std::chrono::milliseconds{*number};
    } else if (key == "state") {
      if (value.empty()) return bad();
      o.state_file = std::string(value);
    } else if (key == "log") {
      if (value.empty()) return bad();
      o.log_file = std::string(value);
    } else if (key == "clock") {
      if (value == "real")
        o.virtual_clock = false;
      else if (value == "virtual")
        o.virtual_clock = true;
      else
        return bad();
    } else if (key == "seed") {
      if (!number || *number > 0xFFFFFFFF) return bad();
      o.seed = static_cast<std::uint32_t>(*number);
    } else if (key == "mute") {
      if (!value.empty()) return bad();
      o.faults.mute = true;
    } else if (key == "refuse-serial") {
      if (!value.empty()) return bad();
      o.faults.refuse_serial = true;
    } else if (key == "stuck-cell") {
      if (!number || *number > 0xFFFF) return bad();
      o.faults.stuck_cell = static_cast<std::uint16_t>(*number);
    } else if (key == "weak-cell") {
      const auto colon = value.find(':');
      auto address = Number(value.substr(0, colon));
      auto mask = colon == std::string_view::npos ? std::optional<std::uint64_t>{0x01}
                                                  : Number(value.substr(colon + 1));
      if (!address || *address > 0xFFFF || !mask || *mask == 0 || *mask > 0xFF) return bad();
      o.faults.weak_cell = FaultPlan::WeakCell{static_cast<std::uint16_t>(*address),
                                               static_cast<std::uint8_t>(*mask)};
    } else if (key == "self-check") {
      if (value == "on")
        o.self_check = true;
      else if (value == "off")
        o.self_check = false;
      else
        return bad();
    } else if (key == "power-loss-ms") {
      if (!number) return bad();
      o.faults.power_loss_at = std::chrono::milliseconds{*number};
    } else {
      struct RateKey {
        std::string_view key;
        double LineFaults::*field;
        bool to_unit;
      };
      static constexpr RateKey kRates[] = {
          {"ber-to-unit", &LineFaults::bit_error_rate, true},
          {"ber-to-host", &LineFaults::bit_error_rate, false},
          {"drop-to-unit", &LineFaults::drop_rate, true},
          {"drop-to-host", &LineFaults::drop_rate, false},
          {"noise-to-unit", &LineFaults::noise_rate, true},
          {"noise-to-host", &LineFaults::noise_rate, false},
      };
      bool known = false;
      for (const RateKey& r : kRates) {
        if (key != r.key) continue;
        auto rate = Rate(value);
        if (!rate) return bad();
        (r.to_unit ? o.faults.to_unit : o.faults.to_host).*(r.field) = *rate;
        known = true;
      }
      if (!known) return Error{"unknown simulated unit option '" + std::string(key) + "'"};
    }
  }
  return o;
}

bool WantsVirtualClock(std::string_view port_name) {
  if (!port_name.starts_with(kSimPrefix)) return false;
  auto options = ParseUnitName(port_name);
  return options.ok() && options->virtual_clock;
}

}  // namespace orv::sim
