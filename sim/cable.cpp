#include "sim/cable.h"

namespace orv::sim {

void Cable::SetRts(bool on, SimTime now) {
  bool was = rts_;
  rts_ = on;
  if (kind_ != CableKind::kLoaderAdapter || was == on) return;
  if (on)
    unit_.PowerOn(dtr_, now);
  else
    unit_.PowerOff(now);
}

void Cable::SetDtr(bool on, SimTime /*now*/) {
  // DTR only matters at the moment RTS brings power.
  dtr_ = on;
}

}  // namespace orv::sim
