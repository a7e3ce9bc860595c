// SPDX-License-Identifier: BSD-2-Clause
#include "checker/driver.h"

#include <string>
#include <string_view>

#include "checker/bytecheck.h"
#include "io/console.h"
#include "io/fileunit.h"

namespace crlfix {

namespace {

void askForFileName(RunSettings& settings) {
    writeListRecord({"File name may also be entered as a command line ", "option . . ."});
    writeListRecord({});
    writeListRecord({"Enter filename to be checked  (Include .FOR)"});
    readLine(settings.fileName);
}

[[noreturn]] void stopCannotOpen() {
    stopRun(std::string(stopLead) + "Cannot open file.");
}

}  // namespace

void runCheck(RunSettings& settings) {
    if (!settings.haveFileName) askForFileName(settings);
    // The view spans the whole fixed-size field, not just the characters that were typed or copied
    // into it.
    const std::string_view name(settings.fileName.data(), settings.fileName.size());
    writeRecord(std::string(" Checking File: ") + std::string(name));
    writeListRecord({});

    // The input is opened first, so a name that cannot be opened ends the run before FIXED.TXT is
    // touched or created.
    if (openUnit(inputUnitNumber, name, OpenStatus::MustExist) != 0) stopCannotOpen();
    std::optional<std::int16_t> fixedUnit;
    if (settings.fixEnabled) {
        if (openUnit(fixedUnitNumber, "FIXED.TXT", OpenStatus::OpenOrCreate) != 0) stopCannotOpen();
        // Set only once the open has succeeded: checkBytes takes the presence of a unit as the
        // order to repair, and the close below relies on it too.
        fixedUnit = fixedUnitNumber;
    }
    checkBytes(settings, inputUnitNumber, fixedUnit);
    closeUnit(inputUnitNumber);
    if (fixedUnit) closeUnit(*fixedUnit);
    // This call must not return, since runCheck is declared noreturn.
    stopRun(stopLead);
}

}  // namespace crlfix
