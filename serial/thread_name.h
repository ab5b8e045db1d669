#pragma once

namespace orv::serial {

// Shown by debuggers and in the thread list of the process.
void NameThisThread(const char* name);

}  // namespace orv::serial
