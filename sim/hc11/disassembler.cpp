#include "sim/hc11/disassembler.h"

#include <cstdio>

#include "sim/hc11/opcodes.h"

namespace orv::sim::hc11 {
namespace {

std::string hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "$%0*X", digits, value);
  return text;
}

}  // namespace

Disassembled disassemble(std::uint16_t address, const ByteReader& read) {
  Disassembled out;
  auto next = [&] {
    const auto at = static_cast<std::uint16_t>(address + out.bytes.size());
    out.bytes.push_back(read(at));
    return out.bytes.back();
  };
  std::uint8_t opcode = next();
  const Page page = page_of_prebyte(opcode);
  if (page != Page::base) opcode = next();
  const OpcodeRow* row = find_row(page, opcode);
  if (row == nullptr) {
    out.text = "illegal";
    return out;
  }
  const std::size_t first_operand = out.bytes.size();
  const unsigned operands = operand_bytes(*row);
  for (unsigned i = 0; i < operands; ++i) next();
  const auto end = static_cast<std::uint16_t>(address + out.bytes.size());
  auto operand = [&](std::size_t i) -> unsigned { return out.bytes[first_operand + i]; };
  // A branch offset counts from the end of the instruction.
  auto target = [&](std::size_t i) {
    return hex(static_cast<std::uint16_t>(end + static_cast<std::int8_t>(operand(i))), 4);
  };

  std::string text = row->mnemonic;
  std::size_t used = 0;
  switch (row->mode) {
    case Mode::inh:
      break;
    case Mode::imm8:
      text += " #" + hex(operand(0), 2);
      used = 1;
      break;
    case Mode::imm16:
      text += " #" + hex(operand(0) << 8 | operand(1), 4);
      used = 2;
      break;
    case Mode::dir:
      text += " " + hex(operand(0), 2);
      used = 1;
      break;
    case Mode::ext:
      text += " " + hex(operand(0) << 8 | operand(1), 4);
      used = 2;
      break;
    case Mode::ind_x:
      text += " " + hex(operand(0), 2) + ",X";
      used = 1;
      break;
    case Mode::ind_y:
      text += " " + hex(operand(0), 2) + ",Y";
      used = 1;
      break;
    case Mode::rel:
      text += " " + target(0);
      used = 1;
      break;
  }
  // The bit instructions' mask, and the bit branches' offset after it.
  if (operands > used) text += " #" + hex(operand(used), 2);
  if (operands > used + 1) text += " " + target(used + 1);
  out.text = std::move(text);
  return out;
}

}  // namespace orv::sim::hc11
