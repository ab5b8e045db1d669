#include "ui/version_link.h"

#include "version_values.h"

namespace orv::ui {

VersionEntries ReadVersionResource() {
  return {QStringLiteral(ORV_FILE_VERSION), QStringLiteral(ORV_LEGAL_COPYRIGHT)};
}

}  // namespace orv::ui
