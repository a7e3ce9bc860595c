// SPDX-License-Identifier: BSD-2-Clause
// crlscan.exe under Wine beside the Linux crlscan: the same bytes out, the same exit status,
// for the same files and options; names that arrive as UTF-16; the in-place repair.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

RunResult run(bool windows, const std::vector<std::string>& args, const std::string& folder,
              const std::string& input = {}) {
    RunRequest request;
    request.program = windows ? WINDOWS_CRLSCAN : LINUX_CRLSCAN;  // the harness adds the emulator
    request.args = args;
    request.folder = folder;
    request.input = input;
    request.timeoutSeconds = 120;
    return runProgram(request);
}

void put(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

const std::string cafe = "caf\xc3\xa9 n\xc3\xa4me.txt";  // UTF-8, with a blank

void makeTree(const std::string& folder) {
    put(folder + "/w.txt", "A\rB\t\r\n\n\xe9\r");
    put(folder + "/ok.txt", "fine\r\nx#y\r\n");
    put(folder + "/t/b.txt", "b\n");
    put(folder + "/t/a.c", "a\tb\r\n");
    put(folder + "/t/sub/z.txt", "z\r");
    put(folder + "/t/.git/config", "g\n");
    put(folder + "/t/image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\r", 12));
    put(folder + "/" + cafe, "caf\xc3\xa9\n");
    put(folder + "/-dash.txt", "d\n");
    put(folder + "/" + std::string(200, 'n') + ".txt", "long\n");
}

TEST(CrlscanUnderWine, SameOutputAsOnLinux) {
    const std::string folder = makeRunFolder();
    makeTree(folder);
    const std::vector<std::vector<std::string>> cases = {
        {"w.txt"},
        {"--format=json", "w.txt", "ok.txt"},
        {"--format=crlfix", "w.txt", "ok.txt", "-F#"},
        {"--eol=lf", "-a", "tab,0x80-0xff", "w.txt"},
        {"--eol=any", "w.txt"},
        {"-c", "w.txt", "ok.txt", "nosuch.txt"},
        {"-lZ", "w.txt", "ok.txt"},
        {"-q", "ok.txt"},
        {"-m", "2", "w.txt"},
        {"-r", "t"},
        {"-r", "--include=*.txt", "--exclude-dir=sub", "t"},
        {"-r", "-c", "-j3", "--binary-files=check", "t"},
        {"-r", "-v", "t"},
        {"t"},
        {"--format=json", cafe},
        {cafe, "--", "-dash.txt", std::string(200, 'n') + ".txt"},
        {"--bogus"},
        {"-a", "10", "w.txt"},
    };
    for (const auto& args : cases) {
        const RunResult linux = run(false, args, folder);
        const RunResult windows = run(true, args, folder);
        EXPECT_EQ(windows.out, linux.out) << args[0];
        EXPECT_EQ(windows.err, linux.err) << args[0];
        EXPECT_EQ(windows.exitStatus, linux.exitStatus) << args[0];
    }
    const std::string list = std::string("ok.txt\0w.txt\0", 13) + cafe;
    EXPECT_EQ(run(true, {"--files0-from=-", "-c"}, folder, list).out,
              run(false, {"--files0-from=-", "-c"}, folder, list).out);
    fs::remove_all(folder);
}

TEST(CrlscanUnderWine, RepairsInPlaceAndFromStandardInput) {
    const std::string folder = makeRunFolder();
    put(folder + "/" + cafe, "a\nb\rc\r\n");
    const RunResult fixed = run(true, {"--fix", cafe}, folder);
    EXPECT_EQ(fixed.exitStatus, 1) << fixed.err;
    std::ifstream in(folder + "/" + cafe, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(fs::directory_iterator(folder)->path().filename().string(), cafe);  // no temporary file left
    const RunResult piped = run(true, {"--eol=lf", "--fix"}, folder, "x\r\ny\rz");
    EXPECT_EQ(piped.out, "x\ny\nz");
    EXPECT_EQ(piped.err, "-:1:2: error: byte 13 (cr) not allowed\n-:2:2: error: byte 13 (cr) not allowed\n");
    fs::remove_all(folder);
}

// One file under several names, many jobs: the later names are checked after the repair, so
// the output is the one job's. A file whose access list a new file would not get (Wine shows
// one made from the mode bits: others kept out of a 0600 file) is not rewritten.
TEST(CrlscanUnderWine, RepairsAFileOnceAndNeverWidensItsAccess) {
    const std::string folder = makeRunFolder();
    std::string big;
    while (big.size() < 2 * 1024 * 1024) big += "a line of text\n";
    put(folder + "/big.txt", big);
    put(folder + "/private.txt", "p\n");
    fs::permissions(folder + "/private.txt", fs::perms::owner_read | fs::perms::owner_write);
    const RunResult fixed = run(
        true, {"--fix", "-c", "-j8", "big.txt", "./big.txt", "big.txt", ".\\big.txt", "private.txt"}, folder);
    EXPECT_EQ(fixed.out, "big.txt:" + std::to_string(big.size() / 15) +
                             "\n./big.txt:0\nbig.txt:0\n.\\big.txt:0\nprivate.txt:1\n");
    EXPECT_EQ(fixed.err,
              "crlscan: big.txt: rewritten with CR LF line ends\n"
              "crlscan: private.txt: cannot keep its access control list: Operation not supported\n");
    EXPECT_EQ(fixed.exitStatus, 2);
    std::ifstream in(folder + "/private.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "p\n");
    EXPECT_EQ(fs::status(folder + "/private.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}),
              2);  // no temporary file
    fs::remove_all(folder);
}

}  // namespace
