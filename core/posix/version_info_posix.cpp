#include "core/version_info.h"

namespace orv {

// Programs on these platforms carry no version resource.
VersionInfo ReadVersionInfo() {
  return BuiltInVersionInfo();
}

}  // namespace orv
