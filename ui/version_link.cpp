#include "ui/version_link.h"

#include "core/version_info.h"

namespace orv::ui {

VersionEntries ReadVersionResource() {
  // The core reads the program's own resource where there is one, so the box
  // and the file's properties cannot disagree.
  const VersionInfo info = ReadVersionInfo();
  return {QString::fromStdString(info.fileVersion), QString::fromStdString(info.legalCopyright)};
}

}  // namespace orv::ui
