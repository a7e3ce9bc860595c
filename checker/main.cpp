// SPDX-License-Identifier: BSD-2-Clause
// crlfix: checks a text file byte by byte and, with /f, writes a repaired copy FIXED.TXT.

#include "checker/driver.h"
#include "cmdline/commandtail.h"
#include "cmdline/settings.h"
#include "io/fileunit.h"
#include "io/startup.h"

int main(int argc, char** argv) {
    using namespace crlfix;
    startServices(argc, argv);
    const CommandTail tail = readCommandTail();
    setCommandLine(commandTailText(tail));
    RunSettings settings;
    parseCommandTail(settings, static_cast<std::int32_t>(listCapacityLimit), tail);
    runCheck(settings);
}
