// SPDX-License-Identifier: BSD-2-Clause
// crlscan.exe under Wine where Windows reads a name otherwise than Linux does: names that differ
// from another only in letter case are the same name there. Built only into the test build that
// runs the Windows programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/crlscan/crlscan_harness.h"

namespace {

RunResult runIn(const std::string& program, const RunFolder& folder, std::vector<std::string> args) {
    return runProgram({.args = std::move(args), .folder = folder.path, .program = program});
}

// A repository's own folder in any letter case is the one git uses on Windows: -r stays out of
// it, as it does of ".git"; Linux, whose names keep their case, enters ".GIT" as any folder.
TEST(CrlscanWindowsHostile, VersionControlFoldersAreSkippedInAnyLetterCase) {
    const RunFolder folder;
    for (const char* name : {".GIT", ".Hg", ".sVn", ".git"})
        writeFile(folder / ("d/" + std::string(name) + "/config"), "x\n");
    writeFile(folder / "d/src/a.c", "a\n");
    writeFile(folder / "d/.gitx/b.c", "b\n");
    const RunResult windows = runIn(crlscanPath(), folder, {"-r", "-c", "d"});
    EXPECT_EQ(windows.out, "d/.gitx/b.c:1\nd/src/a.c:1\n");
    EXPECT_EQ(windows.err, "");
    EXPECT_EQ(windows.exitStatus, 1);
    // Named, it is checked, in either case.
    const RunResult named = runIn(crlscanPath(), folder, {"-r", "-c", "d\\.GIT"});
    EXPECT_EQ(named.out, "d\\.GIT\\config:1\n");

    const RunResult linux = runIn(nativeCrlscanPath(), folder, {"-r", "-c", "d"});
    EXPECT_EQ(linux.out, "d/.GIT/config:1\nd/.Hg/config:1\nd/.gitx/b.c:1\nd/.sVn/config:1\nd/src/a.c:1\n");
}

}  // namespace
