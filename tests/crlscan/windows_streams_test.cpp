// SPDX-License-Identifier: BSD-2-Clause
// crlscan.exe under Wine beside the Linux crlscan for what the program says itself: option
// messages in glibc's words on both systems, and the output file refused as input.
#include <gtest/gtest.h>

#include "tests/harness/harness.h"

namespace {

RunResult runOn(const std::string& program, const std::vector<std::string>& args,
                const std::string& redirect = {}) {
    RunRequest request;
    request.program = program;  // the harness adds the emulator for the .exe
    request.args = args;
    request.files = {{"a.txt", "one\ntwo\n"}};
    if (!redirect.empty()) request.wrapper = {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirect};
    request.timeoutSeconds = 120;
    return runProgram(request);
}

TEST(WindowsStreams, OptionMessagesAsOnLinux) {
    const std::vector<std::string> cases[] = {{"--fi"},  {"--ex=x"},    {"--rec=x"}, {"--si=1"},
                                              {"--inc"}, {"--bogus=1"}, {"-m", "-0"}};
    for (const auto& args : cases) {
        const RunResult linux = runOn(nativeCrlscanPath(), args);
        const RunResult windows = runOn(crlscanPath(), args);
        EXPECT_EQ(windows.err, linux.err) << args[0];
        EXPECT_EQ(windows.exitStatus, 2) << args[0];
    }
}

TEST(WindowsStreams, AFileAppendedToItselfIsSkipped) {
    const RunResult run = runOn(crlscanPath(), {"--fix", "a.txt"}, ">>a.txt");
    EXPECT_EQ(run.err, "crlscan: a.txt: input file is also the output\n");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.files.at("a.txt"), "one\ntwo\n");
}

}  // namespace
