// SPDX-License-Identifier: BSD-2-Clause
// What only crlscan.exe has to get right, under Wine: names that arrive as UTF-16, '\' between
// folders, and an access list that a rewrite would widen. Built only into the test build that
// runs the Windows programs, where the rest of the crlscan suite runs crlscan.exe too.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/crlscan/crlscan_harness.h"

namespace fs = std::filesystem;

namespace {

const std::string cafe = "caf\xc3\xa9 n\xc3\xa4me.txt";  // UTF-8, with a blank

RunResult runIn(const std::string& program, const RunFolder& folder, std::vector<std::string> args,
                std::string input = {}) {
    return runProgram(
        {.args = std::move(args), .input = std::move(input), .folder = folder.path, .program = program});
}

// The same bytes out as the Linux crlscan, whose names are these bytes themselves.
TEST(CrlscanWindowsOnly, Utf8NamesArriveWholeAsOnLinux) {
    const RunFolder folder;
    writeFile(folder / cafe, "caf\xc3\xa9\n");
    writeFile(folder / "-dash.txt", "d\n");
    writeFile(folder / "ok.txt", "fine\r\n");
    const std::vector<std::vector<std::string>> cases = {
        {cafe},
        {"--format=json", cafe},
        {"-c", cafe, "--", "-dash.txt"},
    };
    for (const auto& args : cases) {
        const RunResult linux = runIn(nativeCrlscanPath(), folder, args);
        const RunResult windows = runIn(crlscanPath(), folder, args);
        EXPECT_EQ(windows.out, linux.out) << args[0];
        EXPECT_EQ(windows.err, linux.err) << args[0];
        EXPECT_EQ(windows.exitStatus, linux.exitStatus) << args[0];
    }
    const std::string list = std::string("ok.txt\0", 7) + cafe;
    const RunResult listed = runIn(crlscanPath(), folder, {"--files0-from=-", "-c"}, list);
    EXPECT_EQ(listed.out, runIn(nativeCrlscanPath(), folder, {"--files0-from=-", "-c"}, list).out);

    const RunResult fixed = runIn(crlscanPath(), folder, {"--fix", cafe});
    EXPECT_EQ(fixed.exitStatus, 1) << fixed.err;
    EXPECT_EQ(readFile(folder / cafe), "caf\xc3\xa9\r\n");
    EXPECT_EQ(namesIn(folder.path),
              (std::vector<std::string>{"-dash.txt", cafe, "ok.txt"}));  // no temporary file
}

// One file under several names, '\' among them, many jobs: the later names are checked after the
// repair, so the output is the one job's. A file whose access list a new file would not get
// (Wine shows one made from the mode bits: others kept out of a 0600 file) is not rewritten.
TEST(CrlscanWindowsOnly, RepairsAFileOnceAndNeverWidensItsAccess) {
    const RunFolder folder;
    std::string big;
    while (big.size() < 2 * 1024 * 1024) big += "a line of text\n";
    writeFile(folder / "big.txt", big);
    writeFile(folder / "private.txt", "p\n");
    fs::permissions(folder / "private.txt", fs::perms::owner_read | fs::perms::owner_write);
    const RunResult fixed =
        runIn(crlscanPath(), folder,
              {"--fix", "-c", "-j8", "big.txt", "./big.txt", "big.txt", ".\\big.txt", "private.txt"});
    EXPECT_EQ(fixed.out, "big.txt:" + std::to_string(big.size() / 15) +
                             "\n./big.txt:0\nbig.txt:0\n.\\big.txt:0\nprivate.txt:1\n");
    EXPECT_EQ(fixed.err,
              "crlscan: big.txt: rewritten with CR LF line ends\n"
              "crlscan: private.txt: cannot keep its access control list: Operation not supported\n");
    EXPECT_EQ(fixed.exitStatus, 2);
    EXPECT_EQ(readFile(folder / "private.txt"), "p\n");
    EXPECT_EQ(fs::status(folder / "private.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(namesIn(folder.path),
              (std::vector<std::string>{"big.txt", "private.txt"}));  // no temporary file
}

}  // namespace
