#pragma once
// The program's version entries, as the about box shows them.
#include <string>

namespace orv {

struct VersionInfo {
  std::string fileVersion;  // "1.3.1.2"
  std::string productVersion;
  std::string productName;
  std::string companyName;
  std::string fileDescription;
  std::string legalCopyright;  // UTF-8
};

// The entries this build was made with.
VersionInfo BuiltInVersionInfo();

// The entries of the running program: on Windows read afresh from the
// program's version resource at every call (an entry the resource lacks is
// empty), elsewhere the built-in ones.
VersionInfo ReadVersionInfo();

}  // namespace orv
