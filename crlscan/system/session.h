// SPDX-License-Identifier: BSD-2-Clause
// What crlscan learns of where it runs: whether a standard stream is a terminal (and, on a
// Windows console, its escape sequences switched on), and the working folder.
#pragma once

#include <string>

#include "crlscan/system/files.h"

namespace crlscan {

// True when `stream` is a terminal: a tty on POSIX systems, a console on Windows.
bool isTerminal(Stream stream);

// Lets `stream` show ANSI escape sequences: on a Windows console it switches on
// ENABLE_VIRTUAL_TERMINAL_PROCESSING, and false when the console refuses; true elsewhere,
// where a terminal reads them anyway.
bool allowEscapes(Stream stream);

// The working folder, absolute, in UTF-8 with '/' between its parts; empty when unknown.
std::string workingFolder();

}  // namespace crlscan
