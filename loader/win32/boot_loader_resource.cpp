// The images are BINFILE resources of the executable (boot_loaders.rc).
// FindResourceW matches string names without regard to case. Resources stay
// mapped for the life of the module, so the span stays valid.
#include <windows.h>

#include <string>

#include "loader/boot_loader.h"

namespace orv {

std::optional<std::span<const std::uint8_t>> FindBootLoaderResource(std::string_view name) {
  const std::wstring wideName(name.begin(), name.end());  // resource names are ASCII
  const std::wstring wideType(kBootLoaderResourceType.begin(), kBootLoaderResourceType.end());
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC info = FindResourceW(module, wideName.c_str(), wideType.c_str());
  if (info == nullptr) return std::nullopt;
  const DWORD size = SizeofResource(module, info);
  HGLOBAL handle = LoadResource(module, info);
  if (handle == nullptr || size == 0) return std::nullopt;
  const void* data = LockResource(handle);
  if (data == nullptr) return std::nullopt;
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size);
}

}  // namespace orv
