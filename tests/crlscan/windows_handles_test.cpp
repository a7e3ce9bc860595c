// SPDX-License-Identifier: BSD-2-Clause
// What crlscan.exe's walk finds is opened and renamed through its folder's handle, the name
// taken as it is: a device's name, a trailing dot or blank mean nothing more there, as on Linux.
// Built only into the test build that runs the Windows programs under Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/crlscan/crlscan_harness.h"

namespace {

RunResult runIn(const std::string& program, const RunFolder& folder, std::vector<std::string> args) {
    return runProgram({.args = std::move(args), .folder = folder.path, .program = program});
}

// Each is a device to a path-based open; found by the walk, each is the file it names.
TEST(CrlscanWindowsHandles, DeviceNamesFoundByTheWalkAreTheirOwnFiles) {
    const RunFolder folder;
    const std::vector<std::string> names = {"con",    "nul", "aux.txt", "CON.txt",  "com1",
                                            "lpt1.c", "prn", "conin$",  "com9.txt", "clock$"};
    for (const std::string& name : names) writeFile(folder / ("d/" + name), "a\n");
    const RunResult linux = runIn(nativeCrlscanPath(), folder, {"-r", "-c", "d"});
    const RunResult windows = runIn(crlscanPath(), folder, {"-r", "-c", "d"});
    EXPECT_EQ(windows.out, linux.out);
    EXPECT_EQ(windows.err, linux.err);
    EXPECT_EQ(windows.exitStatus, linux.exitStatus);
    for (const std::string& name : names)
        EXPECT_NE(windows.out.find("d/" + name + ":1\n"), std::string::npos) << name;

    const RunResult fixed = runIn(crlscanPath(), folder, {"-r", "-q", "--fix", "d"});
    EXPECT_EQ(fixed.err, "");
    for (const std::string& name : names) EXPECT_EQ(readFile(folder / ("d/" + name)), "a\r\n") << name;
    EXPECT_EQ(namesIn(folder / "d").size(), names.size());  // no temporary file left
}

// A path would lose the trailing blank or dot and lead to the neighbour: each keeps its own bytes.
TEST(CrlscanWindowsHandles, TrailingBlankAndDotNamesAreCheckedAndRepairedAsThemselves) {
    const RunFolder folder;
    writeFile(folder / "d/a.txt ", "a\n");
    writeFile(folder / "d/a.txt", "x\r\n");
    writeFile(folder / "d/b.", "b\n");
    writeFile(folder / "d/b", "y\r\n");
    const RunResult linux = runIn(nativeCrlscanPath(), folder, {"-r", "-c", "d"});
    const RunResult windows = runIn(crlscanPath(), folder, {"-r", "-c", "d"});
    EXPECT_EQ(windows.out, linux.out);
    EXPECT_EQ(windows.err, linux.err);

    const RunResult fixed = runIn(crlscanPath(), folder, {"-r", "--fix", "d"});
    EXPECT_EQ(fixed.exitStatus, 1) << fixed.err;
    EXPECT_EQ(readFile(folder / "d/a.txt "), "a\r\n");
    EXPECT_EQ(readFile(folder / "d/b."), "b\r\n");
    EXPECT_EQ(readFile(folder / "d/a.txt"), "x\r\n");
    EXPECT_EQ(readFile(folder / "d/b"), "y\r\n");
    EXPECT_EQ(namesIn(folder / "d"), (std::vector<std::string>{"a.txt", "a.txt ", "b", "b."}));
}

// Wine lists a symbolic link as a reparse point with no tag: a link, not entered, as on Linux.
TEST(CrlscanWindowsHandles, ALinkToAFolderOutsideTheTreeIsNotEntered) {
    const RunFolder folder;
    writeFile(folder / "outside/o.txt", "o\n");
    writeFile(folder / "d/x.txt", "a\n");
    std::filesystem::create_directory_symlink("../outside", folder / "d/link");
    const RunResult linux = runIn(nativeCrlscanPath(), folder, {"-r", "-c", "d"});
    const RunResult windows = runIn(crlscanPath(), folder, {"-r", "-c", "d"});
    EXPECT_EQ(windows.out, "d/x.txt:1\n");
    EXPECT_EQ(windows.out, linux.out);
    EXPECT_EQ(windows.err, linux.err);
}

}  // namespace
