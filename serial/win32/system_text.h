#pragma once
// The system's own text for a Win32 or Winsock error code, as the
// operator's report shows it.
#include <string>

namespace orv::serial {

std::string SystemText(unsigned long code);

}  // namespace orv::serial
