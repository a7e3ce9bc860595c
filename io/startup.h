// SPDX-License-Identifier: BSD-2-Clause
// Start-up of the input and output services, before the program's first statement: the
// process arguments, the console's line states and the one exit action.
#pragma once

namespace crlfix {

// Keeps the arguments, fixes the console's shared line state and registers closeAllUnits as
// the exit action.
void startServices(int argc, char** argv);

}  // namespace crlfix
