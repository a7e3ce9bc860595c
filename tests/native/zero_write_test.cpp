// SPDX-License-Identifier: BSD-2-Clause
// Both programs end to end against a file that takes no byte of a write and gives no reason:
// a failure each reports once, never a write made again for ever. strace's fault injection is
// the one way to have Linux answer a write so; -P keeps it to the one file.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/harness/harness.h"

namespace {

struct ZeroWriteCase {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    const char* sink;  // the file whose writes take nothing
    bool sinkIsStandardOutput;
    std::string err;
    int exitStatus;
};

TEST(ZeroWrite, IsAFailureReportedOnceInBothPrograms) {
    const std::vector<ZeroWriteCase> cases = {
        {"crlscan's standard output",
         nativeCrlscanPath(),
         {"lf.txt"},
         "out.txt",
         true,
         "crlscan: write error: No space left on device\n",
         2},
        // crlfix's copy is written at its close; a full disk there, as crlfix has always said.
        {"crlfix's FIXED.TXT",
         nativeCrlfixPath(),
         {"lf.txt", "/f"},
         "FIXED.TXT",
         false,
         failureReport("6422", "CLOSE", "FIXED.TXT", "no space left on device"),
         1},
    };
    for (const ZeroWriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = makeRunFolder();
        const std::string sink = folder + "/" + c.sink;
        RunRequest request;
        request.program = c.program;
        request.args = c.args;
        request.folder = folder;
        request.files = {{"lf.txt", "a\nb\n"}};
        if (c.sinkIsStandardOutput) request.stdoutPath = sink;
        // LeakSanitizer cannot run under a tracer; the leak check is the rest of the suite's.
        request.wrapper = {"/usr/bin/env",
                           "ASAN_OPTIONS=detect_leaks=0",
                           "/usr/bin/strace",
                           "-f",
                           "-qq",
                           "-o",
                           "/dev/null",
                           "-P",
                           sink,
                           "-e",
                           "trace=write",
                           "-e",
                           "inject=write:retval=0"};
        request.timeoutSeconds = 20;
        const RunResult r = runProgram(request);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitStatus, c.exitStatus);
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
