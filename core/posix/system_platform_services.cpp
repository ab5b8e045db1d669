#include "core/platform_services.h"
#include "core/posix/posix_platform_services.h"

namespace orv {

std::unique_ptr<PlatformServices> MakeSystemPlatformServices() {
  return std::make_unique<PosixPlatformServices>([](std::string_view libraryName) {
    return LoadLanguageLibrary(LanguageLibraryFileName(libraryName));
  });
}

}  // namespace orv
