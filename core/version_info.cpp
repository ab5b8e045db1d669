#include "core/version_info.h"

#include "core/version_values.h"

namespace orv {

VersionInfo BuiltInVersionInfo() {
  return VersionInfo{
      .fileVersion = ORV_VERSION_TEXT,
      .productVersion = ORV_VERSION_TEXT,
      .productName = ORV_VERSION_PRODUCT_NAME,
      .companyName = ORV_VERSION_COMPANY_NAME,
      .fileDescription = ORV_VERSION_FILE_DESCRIPTION,
      .legalCopyright = ORV_VERSION_LEGAL_COPYRIGHT,
  };
}

}  // namespace orv
