#pragma once
// One MC68HC11 instruction in the reference manual's assembler notation,
// decoded through the opcode table.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv::sim::hc11 {

struct Disassembled {
  // Prebyte, opcode and operands; for an illegal opcode the bytes up to it.
  std::vector<std::uint8_t> bytes;
  // "LDAA #$41", "BRSET $2E,X #$80 $0010"; "illegal" when no row has it.
  std::string text;
};

using ByteReader = std::function<std::uint8_t(std::uint16_t address)>;

// Decodes the instruction at `address`, reading no byte past its end (memory
// reads can have side effects).
Disassembled disassemble(std::uint16_t address, const ByteReader& read);

}  // namespace orv::sim::hc11
