#pragma once
// The interrupt vectors at $FFD6-$FFFF (the special modes fetch them from
// $BFD6-$BFFF instead), and the order in which the chip serves the maskable
// sources when several request at once.
#include <bit>
#include <cstdint>

namespace orv::sim::hc11 {

namespace vector {
inline constexpr std::uint16_t sci = 0xFFD6;
inline constexpr std::uint16_t spi = 0xFFD8;
inline constexpr std::uint16_t pulse_edge = 0xFFDA;
inline constexpr std::uint16_t pulse_overflow = 0xFFDC;
inline constexpr std::uint16_t timer_overflow = 0xFFDE;
inline constexpr std::uint16_t oc5 = 0xFFE0;  // or input capture 4 (E series)
inline constexpr std::uint16_t oc4 = 0xFFE2;
inline constexpr std::uint16_t oc3 = 0xFFE4;
inline constexpr std::uint16_t oc2 = 0xFFE6;
inline constexpr std::uint16_t oc1 = 0xFFE8;
inline constexpr std::uint16_t ic3 = 0xFFEA;
inline constexpr std::uint16_t ic2 = 0xFFEC;
inline constexpr std::uint16_t ic1 = 0xFFEE;
inline constexpr std::uint16_t real_time = 0xFFF0;
inline constexpr std::uint16_t irq = 0xFFF2;
inline constexpr std::uint16_t xirq = 0xFFF4;
inline constexpr std::uint16_t swi = 0xFFF6;
inline constexpr std::uint16_t reset = 0xFFFE;
}  // namespace vector

// Requesting maskable sources as a set: one bit per vector, the bit of
// $FFFE lowest. The reference manual's fixed priority (IRQ, RTI, IC1-IC3,
// OC1-OC5, TOF, PAOV, PAI, SPI, SCI) runs down the vector addresses, so the
// lowest bit set is the source served first.
constexpr std::uint32_t source_bit(std::uint16_t v) {
  return std::uint32_t{1} << ((vector::reset - v) / 2);
}
constexpr std::uint16_t first_served(std::uint32_t sources) {
  return static_cast<std::uint16_t>(vector::reset - 2 * std::countr_zero(sources));
}

}  // namespace orv::sim::hc11
