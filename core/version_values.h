#pragma once
// The entries of the program's version resource. The Windows resource script
// (win32/version.rc) and the built-in values of other platforms both come
// from here, so this header holds macros only: the resource compiler reads it.
#define ORV_VERSION_MAJOR 1
#define ORV_VERSION_MINOR 3
#define ORV_VERSION_RELEASE 1
#define ORV_VERSION_BUILD 2
#define ORV_VERSION_TEXT "1.3.1.2"

#define ORV_VERSION_COMPANY_NAME "Orvena AB"
#define ORV_VERSION_PRODUCT_NAME "Orvena Loader"
#define ORV_VERSION_FILE_DESCRIPTION "Orvena Loader: firmware loading and configuration"
// UTF-8; the resource script reads this file as code page 65001.
#define ORV_VERSION_LEGAL_COPYRIGHT "Copyright © 2026 Orvena AB"
