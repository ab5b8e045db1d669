#pragma once
// A CPU on 64 KB of plain RAM: the instruction set without a chip around it.
#include <array>
#include <cstdint>
#include <initializer_list>

#include "sim/hc11/bus.h"
#include "sim/hc11/cpu.h"

namespace orv::sim::hc11::testing {

class FlatBus final : public Bus {
 public:
  std::array<std::uint8_t, 0x10000> mem{};
  std::uint64_t ticked = 0;
  bool special = false;

  std::uint8_t read(std::uint16_t a) override { return mem[a]; }
  void write(std::uint16_t a, std::uint8_t v) override { mem[a] = v; }
  void tick(unsigned cycles) override { ticked += cycles; }
  bool special_mode() const override { return special; }

  void load(std::uint16_t at, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) mem[at++] = b;
  }
};

}  // namespace orv::sim::hc11::testing
