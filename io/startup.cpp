// SPDX-License-Identifier: BSD-2-Clause
#include "io/startup.h"

#include "io/console.h"
#include "io/failure.h"
#include "io/fileunit.h"
#include "io/platform.h"

namespace crlfix {

// Runs the start-up steps in a fixed order, handing the process arguments to the platform first.
void startServices(int argc, char** argv) {
    platformStart(argc, argv);
    startConsole();
    addExitAction(closeAllUnits);
}

}  // namespace crlfix
