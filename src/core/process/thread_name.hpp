// The operating system's name of the calling thread.
#pragma once

#include <string>

namespace morvex {

// The name the system keeps for the calling thread (on Linux, the process's
// name for its first thread), as UTF-8; empty when it has none or cannot tell.
std::string current_thread_name();

}  // namespace morvex
