// SPDX-License-Identifier: BSD-2-Clause
// The program's arguments on Windows as the C runtime splits the wide command line, the one
// split both programs and their probes use. POSIX systems hand main its arguments whole.
#pragma once

#ifdef _WIN32
#include <optional>
#include <string>
#include <vector>

namespace native {

// Every argument, the program's own name first, in UTF-8: an unpaired surrogate, which no
// typed text holds, shows as U+FFFD. nullopt when the runtime gives no wide command line.
std::optional<std::vector<std::string>> programArguments();

}  // namespace native
#endif
