// SPDX-License-Identifier: BSD-2-Clause
// The usage screen, the program's only help: eleven fixed lines of 59 characters and the stop
// message that follows them.
#pragma once

namespace crlfix {

// Writes the usage screen and its stop message, and ends the program with status 0.
[[noreturn]] void printUsageScreen();

}  // namespace crlfix
