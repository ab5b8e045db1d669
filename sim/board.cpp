#include "sim/board.h"

#include <cmath>

namespace orv::sim {

Board::Board(UnitKind kind, Processor cpu, Eeprom& eeprom)
    : chip_(cpu, hc11::BootMode::bootstrap),
      eeprom_port_(eeprom, kind == UnitKind::kCentral ? 0x8000 : 0xE000, offset_),
      ram_(kRamAddress, kRamBytes) {
  auto& bus = chip_.external_bus();
  bus.attach(kLatchAddress, kLatchAddress, latch_);
  if (kind == UnitKind::kCentral) {
    bus.attach(kRamAddress, kRamAddress + kRamBytes - 1, ram_);
    bus.attach(0x8000, 0xFFFF, eeprom_port_);
  } else {
    bus.attach(0xE000, 0xFFFF, eeprom_port_);
  }
  tx_.offset = &offset_;
  chip_.connect_tx(&tx_);
}

void Board::Reset(SimTime now) {
  chip_.reset(hc11::BootMode::bootstrap);
  offset_ = now - chip_.now();
}

void Board::Receive(const WireByte& byte) {
  // A glitch (framing error) is a character of zeros at half speed: the
  // receiver finds a 0 where it expects the stop bit. It ends a hair
  // early, so the next character is not taken for part of it.
  bool glitch = byte.framing_error;
  double baud = glitch ? byte.baud / 2.0 * 1.00001 : byte.baud;
  SimTime start = byte.arrival - ByteTime(byte.baud) * (glitch ? 2 : 1);
  chip_.receive(LineFrame{glitch ? std::uint8_t{0} : byte.byte, start - offset_, baud});
}

void Board::RunUntil(SimTime now, Wire& to_host) {
  tx_.wire = &to_host;
  chip_.run_until(now - offset_);
}

void Board::TxLine::receive(const LineFrame& frame) {
  if (wire)
    wire->Transmit(frame.value, static_cast<std::uint32_t>(std::lround(frame.baud)),
                   frame.start + *offset);
}

}  // namespace orv::sim
