// SPDX-License-Identifier: BSD-2-Clause
// crlscan -r on trees where the rules' sources are hostile or absent, on one job and many: the
// same output and status whichever folder git is first asked about.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/crlscan/crlscan_harness.h"

namespace {

// Without git nobody reads a .gitattributes, so a FIFO there holds nothing: every file is checked
// without git attributes, as the run says, however it names the tree and with any number of
// jobs. Whether git is missing was once known only after the first folder asked git, so a FIFO
// in a folder placed before that was trouble.
TEST(TreeRules, WithoutGitAGitattributesThatIsAFifoIsNoTrouble) {
    SKIP_UNDER_WINE("no FIFO under Wine");
    const std::vector<std::vector<std::string>> runs = {
        {"-r"}, {"-r", "."}, {"-r", "d"}, {"d/a.txt"}, {"-r", "d/e"}, {"d/e/b.txt", "top.txt"},
    };
    for (const char* jobs : {"-j1", "-j2", "-j8"}) {
        for (const std::vector<std::string>& args : runs) {
            const RunFolder folder;
            writeFile(folder / "d/a.txt", "a\r\n");
            writeFile(folder / "d/e/b.txt", "b\r\n");
            writeFile(folder / "top.txt", "t\r\n");
            ASSERT_EQ(mkfifo((folder / "d/.gitattributes").c_str(), 0600), 0);
            ASSERT_EQ(mkfifo((folder / "d/e/.gitattributes").c_str(), 0600), 0);
            RunRequest request;
            request.program = crlscanPath();
            request.args = {jobs};
            request.args.insert(request.args.end(), args.begin(), args.end());
            request.folder = folder.path;
            // A PATH with no git on it.
            request.wrapper = {"/usr/bin/env", "PATH=" + (folder / "d/e")};
            request.timeoutSeconds = 20;
            const RunResult run = runProgram(request);
            const std::string shown = testing::PrintToString(request.args);
            EXPECT_EQ(run.out, "") << shown;
            EXPECT_EQ(run.err, "") << shown;
            EXPECT_EQ(run.exitStatus, 0) << shown;
        }
    }
}

}  // namespace
