#pragma once
// The Windows driver's line settings (its DCB) as this program sets them,
// written for any record with the DCB's field names so that the rules are
// tested on every platform, not only where the real DCB exists.
#include <cstdint>

#include "serial/port.h"

namespace orv::serial {

// The DCB's modem-line control values (winbase.h).
inline constexpr unsigned kDtrControlDisable = 0x00;
inline constexpr unsigned kRtsControlDisable = 0x00;
inline constexpr unsigned kRtsControlEnable = 0x01;
inline constexpr std::uint8_t kNoParity = 0;
inline constexpr std::uint8_t kOneStopBit = 0;

// The line at opening: 1200 baud 8N1, no flow control of any kind, DTR and
// RTS off; every other field as the driver has it.
template <class Dcb>
Dcb OpeningLineSettings(Dcb dcb) {
  dcb.BaudRate = kOpenBaud;
  dcb.fBinary = 1;
  dcb.fParity = 0;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = kDtrControlDisable;
  dcb.fDsrSensitivity = 0;
  dcb.fTXContinueOnXoff = 1;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fErrorChar = 0;
  dcb.fNull = 0;
  dcb.fRtsControl = kRtsControlDisable;
  dcb.fAbortOnError = 0;
  dcb.ByteSize = 8;
  dcb.Parity = kNoParity;
  dcb.StopBits = kOneStopBit;
  return dcb;
}

// The line at closing: the driver's settings found at opening, except that
// DTR and RTS stay off. Drivers usually report both as "enable" there, and
// with a loader adapter those lines drive the unit's reset and bootstrap mode.
template <class Dcb>
Dcb ClosingLineSettings(Dcb found_at_opening) {
  found_at_opening.fDtrControl = kDtrControlDisable;
  found_at_opening.fRtsControl = kRtsControlDisable;
  return found_at_opening;
}

}  // namespace orv::serial
