// SPDX-License-Identifier: BSD-2-Clause
// crlscan.exe under Wine where Windows reads a name otherwise than Linux does: letter case, a
// drive's letter before a name, "\\?\" paths in a SARIF log. Built only into the test build that
// runs the Windows programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "crlscan/output/sarif.h"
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

// A name on the command line matches by its whole or by the part after a separator, and after a
// drive's letter too: "Z:a.txt" is a.txt. Both were passed over, and "Z:d" was walked although
// excluded. Z: is Wine's "/", and its current folder is the test's: nothing here writes.
TEST(CrlscanWindowsHostile, ANameAfterADriveLetterMatchesTheWildcards) {
    const RunFolder folder;
    writeFile(folder / "d/a.txt", "a\n");
    writeFile(folder / "d/sub/b.txt", "b\n");
    struct Case {
        std::vector<std::string> args;
        const char* out;
        int exitStatus;
    };
    const Case cases[] = {
        {{"-c", "-H", "--include=a.txt", "Z:d\\a.txt"}, "Z:d\\a.txt:1\n", 1},
        {{"-c", "--include=A*", "z:d\\sub\\b.txt", "Z:d/a.txt"}, "Z:d/a.txt:1\n", 1},
        {{"-c", "-r", "--exclude-dir=D", "Z:d", "z:d\\"}, "", 0},
        {{"-c", "-r", "--exclude-dir=sub", "Z:d", "z:d\\sub"}, "Z:d/a.txt:1\n", 1},
    };
    for (const Case& c : cases) {
        const RunResult run = runIn(crlscanPath(), folder, c.args);
        EXPECT_EQ(run.out, c.out) << c.args.back();
        EXPECT_EQ(run.err, "") << c.args.back();
        EXPECT_EQ(run.exitStatus, c.exitStatus) << c.args.back();
    }
    // Named alone from inside d, "Z:a.txt" is that file, and matched.
    const RunResult inside = runProgram(
        {.args = {"-c", "-H", "--include=a*", "Z:a.txt"}, .folder = folder / "d", .program = crlscanPath()});
    EXPECT_EQ(inside.out, "Z:a.txt:1\n");
}

// A SARIF log names each file by a URI: "\\?\" and "\\.\" paths are the drive's path or the
// share they lead to, not a host named "%3F". The last URI was file://%3F/Z%3A/... before.
TEST(CrlscanWindowsHostile, SarifUrisNameTheFileBehindAVerbatimPath) {
    const std::pair<std::string, std::string> cases[] = {
        {"\\\\?\\C:\\src\\a.c", "file:///C:/src/a.c"},
        {"\\\\.\\c:\\a b.c", "file:///c:/a%20b.c"},
        {"\\\\?\\UNC\\server\\share\\a.c", "file://server/share/a.c"},
        {"\\\\?\\unc/server/share/a.c", "file://server/share/a.c"},
        {"\\\\server\\share\\a.c", "file://server/share/a.c"},
    };
    for (const auto& [path, uri] : cases) EXPECT_EQ(crlscan::sarifUri(path), uri) << path;

    const RunFolder folder;
    writeFile(folder / "a.txt", "a\n");
    const std::string verbatim = "\\\\?\\Z:" + folder.path + "/a.txt";
    std::string windows = verbatim;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    const RunResult run = runIn(crlscanPath(), folder, {"--format=sarif", windows});
    EXPECT_NE(run.out.find("\"uri\": \"file:///Z:" + folder.path + "/a.txt\""), std::string::npos) << run.out;
    EXPECT_EQ(run.exitStatus, 1) << run.err;
}

// A name git lists is a file on disk whatever it is called: "con" in a listed folder is that
// file, read and repaired as Linux does, never the console; a listed "b." is "b.", not "b".
TEST(CrlscanWindowsHostile, AListedNameIsTheFileOnDiskNotADevice) {
    for (const std::string& program : {crlscanPath(), nativeCrlscanPath()}) {
        const RunFolder folder;
        writeFile(folder / "d/con", "c\n");
        writeFile(folder / "d/b.", "b\n");
        writeFile(folder / "d/b", "clean\r\n");
        writeFile(folder / "d/a.txt", "a\n");
        writeFile(folder / "list", std::string("d/con\0d/b.\0d/a.txt\0", 19));
        const RunResult run = runIn(program, folder, {"-c", "--files0-from=list"});
        EXPECT_EQ(run.out, "d/con:1\nd/b.:1\nd/a.txt:1\n") << program;
        EXPECT_EQ(run.err, "") << program;
        EXPECT_EQ(run.exitStatus, 1) << program;
        const RunResult fixed = runIn(program, folder, {"-q", "--fix", "--files0-from=list"});
        EXPECT_EQ(fixed.exitStatus, 1) << program << fixed.err;
        for (const auto& [name, content] :
             {std::pair{"d/con", "c\r\n"}, {"d/b.", "b\r\n"}, {"d/b", "clean\r\n"}})
            EXPECT_EQ(readFile(folder / name), content) << program << ' ' << name;
    }
}

}  // namespace
