// orvload.exe run as a technician's shell runs it, on a firmware file under
// folders whose names need more than the ANSI code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/win32/non_ascii_folder.h"

namespace orv {
namespace {

using test::NonAsciiFolder;

// Runs orvload.exe with the arguments as a wide command line; its exit status.
DWORD RunOrvload(const std::wstring& arguments) {
  std::wstring program = Utf8ToWide(ORV_ORVLOAD_EXE).value_or(L"");
  std::replace(program.begin(), program.end(), L'/', L'\\');
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    ADD_FAILURE() << "orvload.exe did not start: error " << GetLastError();
    return 999;
  }
  WaitForSingleObject(process.hProcess, 60000);
  DWORD status = 999;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

TEST(OrvloadPaths, WritesAndReadsAFileUnderNonAsciiFolders) {
  NonAsciiFolder folder(L"orvload");
  ASSERT_TRUE(folder.created());
  const std::wstring file = folder.File(L"\u0141\u00F3d\u017A.BIN");
  const std::wstring quoted = L"\"" + file + L"\"";

  ASSERT_EQ(
      RunOrvload(L"make-firmware --kind delegate --version 2.10 --load-address 0xE180 " + quoted),
      0u);
  EXPECT_TRUE(NonAsciiFolder::Exists(file));
  EXPECT_EQ(RunOrvload(L"info " + quoted), 0u);
  // A file that is not there still fails, so the success above is the file's.
  EXPECT_NE(RunOrvload(L"info \"" + file + L".missing\""), 0u);
}

}  // namespace
}  // namespace orv
