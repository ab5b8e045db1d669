// The Windows line settings on a record laid out like the driver's DCB, so
// that the rules are checked here as well as against the real DCB under Wine.
#include <gtest/gtest.h>

#include <cstdint>

#include "serial/line_settings.h"

namespace orv::serial {
namespace {

// The DCB's fields as winbase.h declares them, bit-fields included.
struct DcbLike {
  std::uint32_t DCBlength = 0;
  std::uint32_t BaudRate = 0;
  std::uint32_t fBinary : 1;
  std::uint32_t fParity : 1;
  std::uint32_t fOutxCtsFlow : 1;
  std::uint32_t fOutxDsrFlow : 1;
  std::uint32_t fDtrControl : 2;
  std::uint32_t fDsrSensitivity : 1;
  std::uint32_t fTXContinueOnXoff : 1;
  std::uint32_t fOutX : 1;
  std::uint32_t fInX : 1;
  std::uint32_t fErrorChar : 1;
  std::uint32_t fNull : 1;
  std::uint32_t fRtsControl : 2;
  std::uint32_t fAbortOnError : 1;
  std::uint32_t fDummy2 : 17;
  std::uint16_t XonLim = 0;
  std::uint8_t ByteSize = 0;
  std::uint8_t Parity = 0;
  std::uint8_t StopBits = 0;
  char XonChar = 0;
};

// What a USB adapter's driver typically reports before the program touches it.
DcbLike DriverDefaults() {
  DcbLike dcb{};
  dcb.BaudRate = 9600;
  dcb.fBinary = 1;
  dcb.fParity = 1;
  dcb.fOutxCtsFlow = 1;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = 1;  // DTR_CONTROL_ENABLE
  dcb.fDsrSensitivity = 0;
  dcb.fTXContinueOnXoff = 0;
  dcb.fOutX = 1;
  dcb.fInX = 1;
  dcb.fErrorChar = 0;
  dcb.fNull = 0;
  dcb.fRtsControl = 1;  // RTS_CONTROL_ENABLE
  dcb.fAbortOnError = 1;
  dcb.fDummy2 = 0;
  dcb.XonLim = 2048;
  dcb.ByteSize = 7;
  dcb.Parity = 2;  // EVENPARITY
  dcb.StopBits = 2;
  dcb.XonChar = 0x11;
  return dcb;
}

TEST(LineSettings, TheCloseRestoresTheDriversSettingsButLeavesDtrAndRtsOff) {
  for (unsigned found : {0u, 1u, 2u, 3u}) {  // disable, enable, handshake, toggle
    SCOPED_TRACE(found);
    DcbLike saved = DriverDefaults();
    saved.fDtrControl = found & 2u;  // DTR has no toggle
    saved.fRtsControl = found;
    const DcbLike closing = ClosingLineSettings(saved);
    EXPECT_EQ(closing.fDtrControl, kDtrControlDisable);
    EXPECT_EQ(closing.fRtsControl, kRtsControlDisable);
    // Everything else as it was found.
    EXPECT_EQ(closing.BaudRate, 9600u);
    EXPECT_EQ(closing.fOutxCtsFlow, 1u);
    EXPECT_EQ(closing.fOutX, 1u);
    EXPECT_EQ(closing.fAbortOnError, 1u);
    EXPECT_EQ(closing.ByteSize, 7);
    EXPECT_EQ(closing.Parity, 2);
    EXPECT_EQ(closing.XonLim, 2048);
  }
}

TEST(LineSettings, TheOpeningSetsTheUnitsLineAndKeepsTheDriversOtherFields) {
  const DcbLike opening = OpeningLineSettings(DriverDefaults());
  EXPECT_EQ(opening.BaudRate, kOpenBaud);
  EXPECT_EQ(opening.ByteSize, 8);
  EXPECT_EQ(opening.Parity, kNoParity);
  EXPECT_EQ(opening.StopBits, kOneStopBit);
  EXPECT_EQ(opening.fParity, 0u);
  EXPECT_EQ(opening.fOutxCtsFlow, 0u);
  EXPECT_EQ(opening.fOutX, 0u);
  EXPECT_EQ(opening.fInX, 0u);
  EXPECT_EQ(opening.fAbortOnError, 0u);
  EXPECT_EQ(opening.fTXContinueOnXoff, 1u);
  EXPECT_EQ(opening.fDtrControl, kDtrControlDisable);
  EXPECT_EQ(opening.fRtsControl, kRtsControlDisable);
  EXPECT_EQ(opening.XonLim, 2048);
  EXPECT_EQ(opening.XonChar, 0x11);
}

}  // namespace
}  // namespace orv::serial
