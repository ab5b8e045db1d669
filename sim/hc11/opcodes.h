#pragma once
// The MC68HC11 instruction set as data: one row per opcode with its
// mnemonic, addressing mode, prebyte page and E-clock cycles, laid out like
// the instruction set table of the reference manual. The CPU dispatches
// through one 256-entry table per page built from these rows.
#include <array>
#include <cstdint>
#include <span>

namespace orv::sim::hc11 {

class Cpu;

enum class Mode : std::uint8_t {
  inh,    // inherent
  imm8,   // immediate, one operand byte
  imm16,  // immediate, two operand bytes
  dir,    // direct: $00xx
  ext,    // extended: 16-bit address
  ind_x,  // indexed: X + unsigned offset
  ind_y,  // indexed: Y + unsigned offset
  rel,    // relative branch offset
};

enum class Page : std::uint8_t { base, p18, p1a, pcd };

// The prebyte that selects each page, 0 for the base page.
inline constexpr std::array<std::uint8_t, 4> kPrebytes = {0x00, 0x18, 0x1A, 0xCD};

constexpr std::uint8_t prebyte_of(Page p) {
  return kPrebytes[static_cast<std::size_t>(p)];
}
// The page an instruction's first byte selects: the base page unless the
// byte is a prebyte.
constexpr Page page_of_prebyte(std::uint8_t byte) {
  for (std::size_t i = 1; i < kPrebytes.size(); ++i) {
    if (kPrebytes[i] == byte) return static_cast<Page>(i);
  }
  return Page::base;
}

// An operation gets the effective address its mode computed (for immediate
// modes the address of the operand bytes); bit instructions read their mask
// and branch offset from PC themselves.
using Operation = void (*)(Cpu&, std::uint16_t ea);

struct OpcodeRow {
  const char* mnemonic;
  Mode mode;
  Page page;
  std::uint8_t opcode;
  std::uint8_t cycles;  // including the prebyte's fetch
  Operation op;
};

struct Dispatch {
  Operation op = nullptr;  // nullptr: illegal opcode
  Mode mode = Mode::inh;
  std::uint8_t cycles = 0;
};

std::span<const OpcodeRow> opcode_rows();
const std::array<Dispatch, 256>& dispatch_table(Page page);
// The row of `opcode` on `page`; nullptr when the opcode is illegal there.
const OpcodeRow* find_row(Page page, std::uint8_t opcode);
// The bytes after the opcode: the mode's operand, and for the bit
// instructions their mask and branch offset as well.
unsigned operand_bytes(const OpcodeRow& row);

}  // namespace orv::sim::hc11
