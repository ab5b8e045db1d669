#pragma once
// The program's version resource as the about box reads it.
#include <QString>

namespace orv::ui {

struct VersionEntries {
  QString fileVersion;     // "1.3.1.2"
  QString legalCopyright;  // shown unchanged
};

// Reads the entries at every call, so the about box follows the resource.
VersionEntries ReadVersionResource();

}  // namespace orv::ui
