#pragma once
// A loader adapter resets the unit and selects its bootstrap mode through the
// port's RTS and DTR. A port whose driver cannot set them (a pseudo-terminal,
// some USB adapters' drivers) would let every step of a load run and fail
// without saying why, so a load is refused before its first step.
#include "serial/serialcomm.h"

namespace orv {

inline bool AdapterLacksModemLines(const serial::serialcomm& worker, bool adapterPresent) {
  return adapterPresent && worker.PortOpen() && !worker.Capabilities().modem_lines;
}

}  // namespace orv
