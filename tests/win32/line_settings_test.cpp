// The line settings' rules on the driver's real DCB record.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include "serial/line_settings.h"

namespace orv::serial {
namespace {

TEST(Win32LineSettings, TheValuesAreTheDriversOwn) {
  EXPECT_EQ(kDtrControlDisable, static_cast<unsigned>(DTR_CONTROL_DISABLE));
  EXPECT_EQ(kRtsControlDisable, static_cast<unsigned>(RTS_CONTROL_DISABLE));
  EXPECT_EQ(kRtsControlEnable, static_cast<unsigned>(RTS_CONTROL_ENABLE));
  EXPECT_EQ(kNoParity, NOPARITY);
  EXPECT_EQ(kOneStopBit, ONESTOPBIT);
}

TEST(Win32LineSettings, TheCloseAppliesTheSettingsFoundWithDtrAndRtsOff) {
  DCB found{};
  found.DCBlength = sizeof found;
  found.BaudRate = CBR_19200;
  found.fDtrControl = DTR_CONTROL_ENABLE;
  found.fRtsControl = RTS_CONTROL_HANDSHAKE;
  found.fOutxCtsFlow = TRUE;
  found.ByteSize = 7;
  found.Parity = EVENPARITY;
  const DCB closing = ClosingLineSettings(found);
  EXPECT_EQ(closing.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
  EXPECT_EQ(closing.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
  EXPECT_EQ(closing.DCBlength, sizeof found);
  EXPECT_EQ(closing.BaudRate, static_cast<DWORD>(CBR_19200));
  EXPECT_EQ(closing.fOutxCtsFlow, static_cast<DWORD>(TRUE));
  EXPECT_EQ(closing.ByteSize, 7);
  EXPECT_EQ(closing.Parity, EVENPARITY);

  const DCB opening = OpeningLineSettings(found);
  EXPECT_EQ(opening.BaudRate, static_cast<DWORD>(1200));
  EXPECT_EQ(opening.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
  EXPECT_EQ(opening.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
  EXPECT_EQ(opening.fOutxCtsFlow, static_cast<DWORD>(FALSE));
  EXPECT_EQ(opening.ByteSize, 8);
  EXPECT_EQ(opening.Parity, NOPARITY);
}

}  // namespace
}  // namespace orv::serial
