#pragma once
// A simulated unit kept in step with a clock (the steady one, or a virtual
// one), for a host that talks to it as to a real port: simulated time is the
// clock's time since the unit was opened, and every call first runs the unit
// up to that moment. Safe to use from several threads (a serial worker and a
// test's control calls).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "clock/clock.h"
#include "sim/sim_unit.h"

namespace orv::sim {

class RealTimeUnit {
 public:
  RealTimeUnit(std::unique_ptr<SimUnit> unit, Clock& clock);
  // Opens the unit a `sim:` name describes, in step with `clock`.
  static Result<std::shared_ptr<RealTimeUnit>> Open(std::string_view name,
                                                    Clock& clock = SteadyClock());

  // Host side. Bytes sent at one speed and read at another are lost, as a
  // receiver at the wrong speed reads only garbage.
  void Send(std::span<const std::uint8_t> bytes, std::uint32_t baud);
  std::vector<std::uint8_t> Receive(std::uint32_t baud);
  void SetRts(bool on);
  void SetDtr(bool on);
  // When everything sent so far has left the host's end of the wire, on the clock.
  Clock::Instant SendDone();

  // The control interface: runs `fn` with the unit and the present
  // simulated time, under the unit's lock.
  void Control(const std::function<void(SimUnit&, SimTime now)>& fn);
  SimTime Now() const;
  Clock& clock() const { return clock_; }

 private:
  Clock& clock_;
  const Clock::Instant opened_;
  std::mutex mutex_;
  std::unique_ptr<SimUnit> unit_;
};

}  // namespace orv::sim
