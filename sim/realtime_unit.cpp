#include "sim/realtime_unit.h"

#include <fstream>
#include <iomanip>

namespace orv::sim {

RealTimeUnit::RealTimeUnit(std::unique_ptr<SimUnit> unit, Clock& clock)
    : clock_(clock), opened_(clock.Now()), unit_(std::move(unit)) {}

Result<std::shared_ptr<RealTimeUnit>> RealTimeUnit::Open(std::string_view name, Clock& clock) {
  auto options = ParseUnitName(name);
  if (!options) return options.error();
  auto unit = SimUnit::Create(*options);
  if (!unit) return unit.error();
  if (!options->log_file.empty()) {
    auto log = std::make_shared<std::ofstream>(options->log_file, std::ios::trunc);
    if (!*log) return Error{"cannot write wire log '" + options->log_file + "'"};
    (*unit)->SetLog([log](const WireRecord& r) {
      *log << std::fixed << std::setprecision(6)
           << std::chrono::duration<double, std::milli>(r.time).count() << " ms "
           << (r.direction == Direction::kToUnit ? "host>unit " : "unit>host ") << std::hex
           << std::setw(2) << std::setfill('0') << int(r.byte) << std::dec << std::setfill(' ')
           << ' ' << r.baud << (r.dropped ? " dropped" : "")
           << (r.framing_error ? " framing-error" : "") << '\n';
    });
  }
  return std::make_shared<RealTimeUnit>(std::move(unit).value(), clock);
}

SimTime RealTimeUnit::Now() const {
  return std::chrono::duration_cast<SimTime>(clock_.Now() - opened_);
}

void RealTimeUnit::Send(std::span<const std::uint8_t> bytes, std::uint32_t baud) {
  std::lock_guard lock(mutex_);
  unit_->HostWrite(bytes, baud, Now());
}

std::vector<std::uint8_t> RealTimeUnit::Receive(std::uint32_t baud) {
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> bytes;
  SimTime now = Now();
  while (auto b = unit_->HostReceive(now))
    if (SameSpeed(b->baud, baud) && !b->framing_error) bytes.push_back(b->byte);
  return bytes;
}

void RealTimeUnit::SetRts(bool on) {
  std::lock_guard lock(mutex_);
  SimTime now = Now();
  unit_->AdvanceTo(now);
  unit_->SetRts(on, now);
}

void RealTimeUnit::SetDtr(bool on) {
  std::lock_guard lock(mutex_);
  SimTime now = Now();
  unit_->AdvanceTo(now);
  unit_->SetDtr(on, now);
}

Clock::Instant RealTimeUnit::SendDone() {
  std::lock_guard lock(mutex_);
  return opened_ + std::chrono::duration_cast<Clock::Instant>(unit_->cable().to_unit().free_at());
}

void RealTimeUnit::Control(const std::function<void(SimUnit&, SimTime)>& fn) {
  std::lock_guard lock(mutex_);
  SimTime now = Now();
  unit_->AdvanceTo(now);
  fn(*unit_, now);
}

}  // namespace orv::sim
