#include "sim/port_sim.h"

#include <atomic>
#include <deque>
#include <optional>

namespace orv::sim {
namespace {

constexpr Clock::Instant kPowerOffTime = std::chrono::milliseconds{200};
constexpr Clock::Instant kListeningMargin = std::chrono::milliseconds{100};

using serial::EventPoll;
using serial::PortStatus;
using serial::ReadResult;
using serial::WriteState;

class SimPort final : public serial::Port {
 public:
  explicit SimPort(std::shared_ptr<RealTimeUnit> unit) : unit_(std::move(unit)) {
    unit_->Control([this](SimUnit& u, SimTime) { pulled_at_ = u.options().faults.pulled_at; });
    unit_->SetDtr(false);
    unit_->SetRts(false);
  }

  serial::PortCapabilities Capabilities() const override { return {true, false, false, true}; }

  // The owner's thread sets the speed while the worker's sends and reads.
  PortStatus SetLineSpeed(std::uint32_t baud, bool rts_on) override {
    if (Pulled()) return Gone();
    baud_.store(baud, std::memory_order_release);
    unit_->SetDtr(false);
    unit_->SetRts(rts_on);
    return {};
  }
  PortStatus SetModemLine(serial::ModemLine line, bool on) override {
    if (Pulled()) return Gone();
    if (line == serial::ModemLine::kRts)
      unit_->SetRts(on);
    else
      unit_->SetDtr(on);
    return {};
  }

  // Complete once the last byte has left the host's end of the wire, as the
  // echo wait of a download expects.
  PortStatus StartWrite(std::span<const std::uint8_t> bytes) override {
    if (Pulled()) return Gone();
    unit_->Send(bytes, baud_.load(std::memory_order_acquire));
    write_done_ = unit_->SendDone();
    writing_ = true;
    return {};
  }
  WriteState PollWrite(PortStatus* failure) override {
    if (Pulled()) {
      writing_ = false;
      if (failure) *failure = Gone();
      return WriteState::kFailed;
    }
    if (writing_ && unit_->clock().Now() < write_done_) return WriteState::kPending;
    writing_ = false;
    return WriteState::kComplete;
  }

  PortStatus Purge(serial::PortQueue queue) override {
    // Bytes already on the wire cannot be called back; the receive queue empties.
    if (queue == serial::PortQueue::kReceive) {
      Fetch();
      received_.clear();
    }
    return {};
  }

  PortStatus ArmEvents(std::uint32_t mask) override {
    armed_mask_ = mask;
    return {};
  }
  EventPoll PollEvents() override {
    if (Pulled()) return {EventPoll::State::kGone, 0, Gone()};
    if ((armed_mask_ & serial::kEventRxChar) == 0) return {};
    Fetch();
    if (received_.empty()) return {};
    return {EventPoll::State::kFired, serial::kEventRxChar, {}};
  }
  PortStatus RearmEvents() override { return {}; }
  void DisarmEvents() override { armed_mask_ = 0; }

  ReadResult ReadByte() override {
    if (Pulled()) return {ReadResult::State::kGone, 0, Gone()};
    if (received_.empty()) Fetch();
    if (received_.empty()) return {};
    std::uint8_t b = received_.front();
    received_.pop_front();
    return {ReadResult::State::kByte, b, {}};
  }
  PortStatus ClearError() override { return {}; }

  // What an operator at the unit does when a prompt asks for it, so that
  // the manual procedure can be practised on the simulated unit.
  void OnOperatorStep(serial::OperatorStep step) override {
    if (!unit_) return;
    switch (step) {
      case serial::OperatorStep::kPowerOff:
        unit_->Control([](SimUnit& u, SimTime now) { u.cable().OperatorPowerOff(now); });
        break;
      case serial::OperatorStep::kPowerOnInBootstrapMode:
        unit_->Control(
            [](SimUnit& u, SimTime now) { u.cable().OperatorPowerOnHoldingSelect(now); });
        break;
      case serial::OperatorStep::kPowerCycle:
        unit_->Control([](SimUnit& u, SimTime now) { u.cable().OperatorPowerOff(now); });
        unit_->clock().SleepFor(kPowerOffTime);
        unit_->Control([](SimUnit& u, SimTime now) { u.cable().OperatorPowerOn(now); });
        // The operator clicks OK once the display lights: the firmware listens by then.
        unit_->clock().SleepFor(SimUnit::kStartTime + kListeningMargin);
        break;
    }
  }

  void Close() override {
    if (!unit_) return;
    unit_->SetRts(false);
    unit_->SetDtr(false);
    unit_.reset();
  }
  ~SimPort() override { Close(); }

 private:
  // From the moment the cable is pulled (pull-ms=) the port is gone, as the
  // port of a pulled USB adapter is: nothing more reaches either end.
  bool Pulled() const { return pulled_at_ && unit_ && unit_->Now() >= *pulled_at_; }
  static PortStatus Gone() {
    return {serial::PortErrc::kGone, 0, "the cable was pulled out: the device has gone away"};
  }

  void Fetch() {
    if (!unit_) return;
    for (std::uint8_t b : unit_->Receive(baud_.load(std::memory_order_acquire)))
      received_.push_back(b);
  }

  std::shared_ptr<RealTimeUnit> unit_;
  std::optional<SimTime> pulled_at_;
  std::atomic<std::uint32_t> baud_{serial::kOpenBaud};
  std::uint32_t armed_mask_ = 0;
  bool writing_ = false;
  Clock::Instant write_done_{0};
  std::deque<std::uint8_t> received_;
};

}  // namespace

std::unique_ptr<serial::Port> MakeSimPort(std::shared_ptr<RealTimeUnit> unit) {
  return std::make_unique<SimPort>(std::move(unit));
}

serial::PortBackend SimPortBackend() {
  return {std::string(kSimPrefix), "Simulated delegate or central unit",
          [](std::string_view name, Clock& clock) -> serial::PortOpenResult {
            auto unit = RealTimeUnit::Open(name, clock);
            if (!unit) return {nullptr, {serial::PortErrc::kInvalidName, 0, unit.error().message}};
            return {MakeSimPort(std::move(unit).value()), {}};
          }};
}

}  // namespace orv::sim
