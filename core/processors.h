#pragma once
// The four MC68HC11 types a unit may carry, one row each: what the settings,
// the command line, the simulated units and hc11run know of a processor.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The values of the TargetProcessorType setting.
enum class Processor : std::int32_t { kA0 = 0, kA1 = 1, kE0 = 2, kE1 = 3 };
inline constexpr Processor kDefaultProcessor = Processor::kE1;

// The on-chip EEPROM of the A1 and E1 covers the external memory from here
// up to, not including, kOnChipEepromEnd (512 bytes).
inline constexpr std::uint32_t kOnChipEepromFirst = 0xB600;
inline constexpr std::uint32_t kOnChipEepromEnd = 0xB800;

struct ProcessorFacts {
  Processor type;
  std::string_view name;  // "E1", as the command line, sim: names and hc11run take it
  // The E series' bootstrap ends a download shorter than its RAM after
  // four idle character times; the A series waits for all of it.
  bool eSeries;
  // On-chip RAM, which the bootstrap download fills: the boot-loader's size.
  std::uint16_t ramBytes;
  bool onChipEeprom;
};

inline constexpr std::array<ProcessorFacts, 4> kProcessors{{
    {Processor::kA0, "A0", false, 256, false},
    {Processor::kA1, "A1", false, 256, true},
    {Processor::kE0, "E0", true, 512, false},
    {Processor::kE1, "E1", true, 512, true},
}};

constexpr const ProcessorFacts& FactsOf(Processor type) {
  return kProcessors[static_cast<std::size_t>(type)];
}

// A TargetProcessorType value outside 0 to 3 names no processor.
constexpr std::optional<Processor> ProcessorOfType(std::int32_t type) {
  if (type < 0 || type >= static_cast<std::int32_t>(kProcessors.size())) return std::nullopt;
  return static_cast<Processor>(type);
}

// "A0" … "E1"; anything else names none.
constexpr std::optional<Processor> ProcessorNamed(std::string_view name) {
  for (const ProcessorFacts& p : kProcessors) {
    if (p.name == name) return p.type;
  }
  return std::nullopt;
}

// The names in the table's order, as a command line offers them.
inline std::vector<std::string> ProcessorNames() {
  std::vector<std::string> names;
  for (const ProcessorFacts& p : kProcessors) names.emplace_back(p.name);
  return names;
}

}  // namespace orv
