#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "serial/thread_name.h"

namespace orv::serial {

void NameThisThread(const char* name) {
  const std::string narrow(name);
  const std::wstring wide(narrow.begin(), narrow.end());
  // Windows 10 1607 and later; older systems go without the name.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    if (auto set = reinterpret_cast<SetDescription>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription"))))
      set(GetCurrentThread(), wide.c_str());
  }
}

}  // namespace orv::serial
