#include "sim/terminal_unit.h"

namespace orv::sim {

TerminalUnit::TerminalUnit(std::shared_ptr<RealTimeUnit> unit) : unit_(std::move(unit)) {}

void TerminalUnit::FromHost(std::span<const std::uint8_t> bytes, std::uint32_t baud) {
  unit_->Control([&](SimUnit& u, SimTime now) {
    for (std::uint8_t b : bytes) u.HostTransmit(b, baud, now);
  });
}

std::vector<std::uint8_t> TerminalUnit::ToHost(std::uint32_t baud) {
  std::vector<std::uint8_t> bytes;
  unit_->Control([&](SimUnit& u, SimTime now) {
    // The characters on their way, each as the frame it puts on the wire.
    while (auto sent = u.cable().to_host().TakeNext()) {
      if (sent->framing_error) continue;
      receiver_.receive(
          {sent->byte, sent->arrival - ByteTime(sent->baud), static_cast<double>(sent->baud)});
    }
    receiver_.set_baud(baud);
    for (const LineByte& b : receiver_.take(now)) bytes.push_back(b.value);
  });
  return bytes;
}

void TerminalUnit::PowerOff() {
  unit_->Control([](SimUnit& u, SimTime now) { u.cable().OperatorPowerOff(now); });
}

void TerminalUnit::PowerOn() {
  unit_->Control([](SimUnit& u, SimTime now) { u.cable().OperatorPowerOn(now); });
}

void TerminalUnit::PowerOnHoldingSelect() {
  unit_->Control([](SimUnit& u, SimTime now) { u.cable().OperatorPowerOnHoldingSelect(now); });
}

bool TerminalUnit::Started() {
  bool started = false;
  unit_->Control([&](SimUnit& u, SimTime) { started = u.mode() != UnitMode::kStarting; });
  return started;
}

}  // namespace orv::sim
