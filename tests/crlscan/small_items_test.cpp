// SPDX-License-Identifier: BSD-2-Clause
// crlscan's smaller promises end to end: option messages in glibc's words, counts refused or
// honoured as grep does, an excluded folder however it is written, and what --fix leaves alone
// said on standard error.
#include <gtest/gtest.h>

#include "tests/crlscan/crlscan_harness.h"

namespace {

const std::string faulty = "one\ntwo\n";

// The words glibc's getopt_long prints for each, which crlscan writes itself.
TEST(SmallItems, OptionMessagesInGlibcsWords) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--fi"},
         "option '--fi' is ambiguous; possibilities: '--files0-from' '--files-with-faults' '--fix' "
         "'--fix-hard-links'"},
        {{"--ex=x"}, "option '--ex=x' is ambiguous; possibilities: '--exclude' '--exclude-dir'"},
        {{"--rec=x"}, "option '--recursive' doesn't allow an argument"},
        {{"--si=1"}, "option '--silent' doesn't allow an argument"},  // --quiet's twin: no ambiguity
        {{"--inc"}, "option '--include' requires an argument"},
        {{"--bogus=1"}, "unrecognized option '--bogus=1'"},
        {{"-m", "-0"}, "invalid max count '-0'"},
        {{"-m", "-1"}, "invalid max count '-1'"},
    };
    for (const auto& [args, message] : cases) {
        const RunResult run = runCrlscan(args);
        EXPECT_EQ(run.err, "crlscan: " + message + "\nTry 'crlscan --help' for more information.\n");
        EXPECT_EQ(run.exitStatus, 2);
    }
}

// grep -m 0 prints nothing in any mode; the exit status still tells of the faults.
TEST(SmallItems, MaxCountZeroPrintsNothing) {
    for (const std::string mode : {"-c", "-l", "--format=gnu"}) {
        const RunResult run =
            runCrlscan({mode, "-m", "0", "a.txt", "b.txt"}, {{"a.txt", faulty}, {"b.txt", "ok\r\n"}});
        EXPECT_EQ(run.out, "") << mode;
        EXPECT_EQ(run.exitStatus, 1) << mode;
    }
}

TEST(SmallItems, AnExcludedFolderWithATrailingSlash) {
    for (const char* folder : {"dir", "dir/", "dir//"}) {
        const RunResult run = runCrlscan({"-r", "--exclude-dir=dir", folder}, {{"dir/a.txt", faulty}});
        EXPECT_EQ(run.out, "") << folder;
        EXPECT_EQ(run.exitStatus, 0) << folder;
    }
}

TEST(SmallItems, ABinaryFileNamedWithFixSaysItIsKept) {
    const std::string binary = std::string("a\0b\n", 4);
    const RunResult run = runCrlscan({"--fix", "-q", "bin"}, {{"bin", binary}});
    EXPECT_EQ(run.err, "crlscan: bin: binary (NUL byte); not rewritten\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.files.at("bin"), binary);
}

// A stream named with --fix is refused before a byte of it is read.
// A stream named is read as the user asked; only its rewrite is refused.
TEST(SmallItems, FixChecksAStreamAndRefusesToRewriteIt) {
    SKIP_UNDER_WINE(notUnderWine::devices);
    RunRequest request;
    request.program = crlscanPath();
    request.args = {"--fix", "/dev/stdin"};
    request.input = faulty;
    const RunResult run = runProgram(request);
    EXPECT_EQ(
        run.out,
        "/dev/stdin:1:4: error: byte 10 (lf) not allowed\n/dev/stdin:2:4: error: byte 10 (lf) not allowed\n");
    EXPECT_EQ(run.err, "crlscan: /dev/stdin: not a regular file; not rewritten\n");
    EXPECT_EQ(run.exitStatus, 2);
}

}  // namespace
