// SPDX-License-Identifier: BSD-2-Clause
// A small entry point that drives the layers directly, for what the whole program cannot show
// on its own: several exit actions, and the byte check in its two forms on chosen settings.
//
//   probe exit-actions stop|fail|fail-in-action
//   probe read-lines N        reads N console lines, each shown as a record
//   probe check fast|reference INPUT FLAGS ACCEPT FLAGGED
//     FLAGS: letters f (fix) and c (pair CR with LF); ACCEPT, FLAGGED: comma-separated values
//     or "-" for none.
//   probe hold NAME UNTIL     holds NAME open for reading with other writers kept out (as the
//     exclusive writer of FIXED.TXT does), until the end of UNTIL (a FIFO) is read

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "checker/bytecheck.h"
#include "checker/driver.h"
#include "io/console.h"
#include "io/failure.h"
#include "io/fileunit.h"
#include "io/platform.h"
#include "io/startup.h"
#include "tests/harness/reference.h"

using namespace engine;
using namespace crlfix;

namespace {

void mark(std::string_view text) {
    (void)sysWrite(1, text.data(), text.size());
}

void actionA() {
    mark("[A]");
}
void actionB() {
    mark("[B]");
}
void actionFailing() {
    mark("[F]");
    failRun(IoOperation::Close, "PROBE", failure::DiskFull);
    mark("[F passed over]");
}

[[noreturn]] void exitActions(std::string_view how) {
    addExitAction(actionA);
    if (how == "fail-in-action") addExitAction(actionFailing);
    addExitAction(actionB);
    writeRecord(" record");
    if (how == "stop") stopRun("stopped");
    if (how == "fail-in-action") stopRun("stopped");
    failRun(IoOperation::Write, "PROBE", failure::WriteDenied);
    std::abort();
}

template <typename List>
std::int32_t fillList(List& list, const char* values) {
    std::int32_t count = 0;
    if (std::strcmp(values, "-") == 0) return 0;
    for (const char* at = values; *at != '\0' && count < static_cast<std::int32_t>(list.size());) {
        char* end = nullptr;
        list[static_cast<std::size_t>(count++)] = static_cast<std::uint8_t>(std::strtoul(at, &end, 10));
        at = (*end == ',') ? end + 1 : end;
    }
    return count;
}

[[noreturn]] void check(char** argv) {
    const std::string_view mode = argv[2];
    RunSettings settings;
    const std::string_view flags = argv[4];
    settings.fixEnabled = flags.find('f') != std::string_view::npos;
    settings.crPairing = flags.find('c') != std::string_view::npos;
    settings.acceptCount = fillList(settings.acceptList, argv[5]);
    settings.flagCount = fillList(settings.flagList, argv[6]);
    settings.flagListUsed = settings.flagCount > 0;
    if (openUnit(inputUnitNumber, argv[3], OpenStatus::MustExist) != 0) stopRun("no input");
    std::optional<std::int16_t> fixed;
    if (settings.fixEnabled) {
        if (openUnit(fixedUnitNumber, "FIXED.TXT", OpenStatus::OpenOrCreate) != 0) stopRun("no output");
        fixed = fixedUnitNumber;
    }
    if (mode == "fast")
        checkBytes(settings, inputUnitNumber, fixed);
    else
        checkBytesReference(settings, inputUnitNumber, fixed);
    closeUnit(inputUnitNumber);
    if (fixed) closeUnit(*fixed);
    stopRun("done");
}

[[noreturn]] void readLines(int count) {
    for (int i = 0; i < count; ++i) {
        std::array<char, 50> field{};
        readLine(field);
        writeRecord(" [" + std::string(field.data(), field.size()) + "]");
    }
    stopRun("done");
}

[[noreturn]] void hold(const std::string& name, const std::string& until) {
    const OpenResult held = sysOpen(name, OpenAccess::ReadOnly, OpenMode::Existing, Holding::ExclusiveWriter);
    if (held.error != 0) stopRun("not held");
    const OpenResult wait = sysOpen(until, OpenAccess::ReadOnly, OpenMode::Existing, Holding::Shared);
    char byte = 0;
    while (wait.error == 0 && sysRead(wait.fd, &byte, 1).count > 0) {
    }
    stopRun("released");
}

}  // namespace

int main(int argc, char** argv) {
    startServices(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "exit-actions") == 0) exitActions(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "read-lines") == 0) readLines(std::atoi(argv[2]));
    if (argc >= 7 && std::strcmp(argv[1], "check") == 0) check(argv);
    if (argc >= 4 && std::strcmp(argv[1], "hold") == 0) hold(argv[2], argv[3]);
    return 2;
}
