// SPDX-License-Identifier: BSD-2-Clause
// crlscan.exe's github, sarif and coloured gnu output and its summary under Wine, byte for byte
// beside the Linux crlscan; its --help, which points to the manual the ZIP ships.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

RunResult runIn(const std::string& program, const std::vector<std::string>& args, const std::string& folder) {
    RunRequest request;
    request.program = program;  // the harness adds the emulator to the Windows one
    request.args = args;
    request.folder = folder;
    request.timeoutSeconds = 120;
    return runProgram(request);
}

// The log without the working folder's URI, which is a Windows path under Wine.
std::string withoutWorkingFolder(const std::string& log) {
    std::istringstream in(log);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"uri\": \"file://") == std::string::npos) kept += line + '\n';
    }
    return kept;
}

TEST(CrlscanFormatsUnderWine, SameOutputAsOnLinux) {
    const std::string folder = makeRunFolder();
    std::ofstream(folder + "/w.txt", std::ios::binary) << "A\rB\t\r\n\n";
    std::ofstream(folder + "/ok.txt", std::ios::binary) << "x#y\r\n";
    std::ofstream(folder + "/a,b%c.txt", std::ios::binary) << "\x7f";
    std::ofstream(folder + "/d.bin", std::ios::binary) << std::string("\0", 1);
    const std::vector<std::vector<std::string>> cases = {
        {"--format=github", "-F#", "w.txt", "ok.txt", "a,b%c.txt"},
        {"--color=always", "-F#", "w.txt", "ok.txt"},
        {"--stats", "--binary-files=skip", "w.txt", "d.bin", "nosuch.txt"},
        {"--format=sarif", "-F#", "--binary-files=skip", "w.txt", "ok.txt", "a,b%c.txt", "d.bin"},
    };
    for (const std::vector<std::string>& args : cases) {
        const RunResult onLinux = runIn(nativeCrlscanPath(), args, folder);
        const RunResult onWindows = runIn(crlscanPath(), args, folder);
        EXPECT_EQ(withoutWorkingFolder(onWindows.out), withoutWorkingFolder(onLinux.out)) << args[0];
        EXPECT_EQ(onWindows.err, onLinux.err) << args[0];
        EXPECT_EQ(onWindows.exitStatus, onLinux.exitStatus) << args[0];
    }
    fs::remove_all(folder);
}

TEST(CrlscanFormatsUnderWine, HelpPointsToTheTextManual) {
    const std::string folder = makeRunFolder();
    const RunResult onLinux = runIn(nativeCrlscanPath(), {"--help"}, folder);
    const RunResult onWindows = runIn(crlscanPath(), {"--help"}, folder);
    const std::string linuxEnd = "See crlscan(1) for the whole manual.\n";
    const std::string windowsEnd = "See crlscan.txt for the whole manual.\n";
    ASSERT_TRUE(onLinux.out.ends_with(linuxEnd));
    EXPECT_EQ(onWindows.out, onLinux.out.substr(0, onLinux.out.size() - linuxEnd.size()) + windowsEnd);
    EXPECT_EQ(onWindows.exitStatus, 0);
    fs::remove_all(folder);
}

}  // namespace
