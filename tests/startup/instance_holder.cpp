// Claims the instance slot, says "held" or "refused" on stdout and keeps the
// slot until its stdin closes or it is killed.
#include <unistd.h>

#include <cstdio>

#include "core/posix/posix_platform_services.h"
#include "core/startup.h"

int main() {
  orv::PosixPlatformServices services(nullptr);
  const bool held = services.ClaimInstanceSlot(orv::kApplicationTitle);
  std::printf("%s\n", held ? "held" : "refused");
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}
