// SPDX-License-Identifier: BSD-2-Clause
// crlscan --fix end to end: exit statuses, what is and is not rewritten, standard input
// repaired to standard output, and the old content kept whole through a full disk or a kill.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/crlscan/crlscan_harness.h"

namespace fs = std::filesystem;

namespace {

struct FixCase {
    std::vector<std::string> args;
    std::string before;
    std::string after;
    std::string out;
    std::string err;  // the rewritten file named on standard error
};

void PrintTo(const FixCase& c, std::ostream* out) {
    printArgs(c.args, out);
}

class Fixes : public ::testing::TestWithParam<FixCase> {};

TEST_P(Fixes, RewritesTheLineEndsAndReportsWhatItFound) {
    const FixCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.emplace_back("f.txt");
    const RunResult run = runCrlscan(args, {{"f.txt", c.before}});
    EXPECT_TRUE(run.files.at("f.txt") == c.after) << run.files.at("f.txt");
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitStatus, 1);  // a fault was found, also when it is repaired
    EXPECT_EQ(run.files.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Crlscan, Fixes,
    ::testing::Values(
        FixCase{{"--fix"},
                "a\nb\rc\r\n\xe9\r",
                "a\r\nb\r\nc\r\n\xe9\r\n",
                "f.txt:1:2: error: byte 10 (lf) not allowed\nf.txt:2:3: error: CR not followed by LF\n"
                "f.txt:3:1: error: byte 233 not allowed\nf.txt:3:3: error: CR not followed by LF\n",
                "crlscan: f.txt: rewritten with CR LF line ends\n"},
        FixCase{{"--eol=lf", "--fix"},
                "a\r\nb\rc\n",
                "a\nb\nc\n",
                "f.txt:1:2: error: byte 13 (cr) not allowed\nf.txt:2:2: error: byte 13 (cr) not allowed\n",
                "crlscan: f.txt: rewritten with LF line ends\n"},
        FixCase{{"--eol=any", "--fix"},
                "a\nb\rc\r\n",
                "a\nb\r\nc\r\n",
                "f.txt:2:3: error: CR not followed by LF\n",
                "crlscan: f.txt: rewritten with an LF after each lone CR\n"},
        // --fix=lf checks by lf, as --eol=lf does.
        FixCase{{"--fix=lf"},
                "a\r\nb\n",
                "a\nb\n",
                "f.txt:1:2: error: byte 13 (cr) not allowed\n",
                "crlscan: f.txt: rewritten with LF line ends\n"},
        // crlfix's repair drops every faulty byte, a lone LF too; the line-end policies keep them.
        FixCase{{"--fix=crlfix"},
                "a\tb\nc\r",
                "abc\r\n",
                "f.txt:1:2: error: byte 9 (tab) not allowed\nf.txt:1:4: error: byte 10 (lf) not allowed\n"
                "f.txt:2:3: error: CR not followed by LF\n",
                "crlscan: f.txt: rewritten as crlfix repairs it\n"},
        FixCase{{"--fix=crlf"},
                "a\tb\nc\r",
                "a\tb\r\nc\r\n",
                "f.txt:1:2: error: byte 9 (tab) not allowed\nf.txt:1:4: error: byte 10 (lf) not allowed\n"
                "f.txt:2:3: error: CR not followed by LF\n",
                "crlscan: f.txt: rewritten with CR LF line ends\n"},
        // The whole file is repaired, however few faults are reported.
        FixCase{{"--fix", "-m1"},
                "1\n2\n3\n",
                "1\r\n2\r\n3\r\n",
                "f.txt:1:2: error: byte 10 (lf) not allowed\n",
                "crlscan: f.txt: rewritten with CR LF line ends\n"},
        FixCase{{"--fix", "-q"}, "1\n2\n", "1\r\n2\r\n", ""},
        FixCase{{"--fix", "-l"},
                "1\n2\n",
                "1\r\n2\r\n",
                "f.txt\n",
                "crlscan: f.txt: rewritten with CR LF line ends\n"},
        FixCase{{"--fix", "-c"},
                "1\n2\n",
                "1\r\n2\r\n",
                "2\n",
                "crlscan: f.txt: rewritten with CR LF line ends\n"}));

TEST(CrlscanFix, CleanFilesExitZero) {
    const RunResult run = runCrlscan({"--fix", "a.txt"}, {{"a.txt", "ok\r\n"}});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.files.at("a.txt"), "ok\r\n");
}

// A faulty file whose line ends already follow the policy keeps its bytes and its time stamp.
TEST(CrlscanFix, AFileThatWouldNotChangeIsNotWritten) {
    RunRequest request;
    request.program = crlscanPath();
    request.files = {{"tabs.txt", "a\tb\r\n"}};
    request.prepare = [](const std::string& folder) {
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        utimensat(AT_FDCWD, (folder + "/tabs.txt").c_str(), old, 0);
    };
    const RunFolder folder;
    request.folder = folder.path;
    request.args = {"--fix", "tabs.txt"};
    const RunResult run = runProgram(request);
    struct stat info {};
    stat((folder / "tabs.txt").c_str(), &info);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "tabs.txt:1:2: error: byte 9 (tab) not allowed\n");
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
}

TEST(CrlscanFix, StandardInputGoesRepairedToStandardOutput) {
    RunResult run = runCrlscan({"--fix"}, {}, "a\nb\tc\r");
    EXPECT_EQ(run.out, "a\r\nb\tc\r\n");
    EXPECT_EQ(run.err,
              "-:1:2: error: byte 10 (lf) not allowed\n-:2:2: error: byte 9 (tab) not allowed\n-:2:5: error: "
              "CR not followed by LF\n");
    EXPECT_EQ(run.exitStatus, 1);
    // Faulty or not, the whole input comes out; counts and names go to standard error too.
    run = runCrlscan({"--fix", "-c", "-"}, {}, "clean\r\n");
    EXPECT_EQ(run.out, "clean\r\n");
    EXPECT_EQ(run.err, "0\n");
    EXPECT_EQ(run.exitStatus, 0);
    const std::string big = std::string(3 * 1024 * 1024, 'x') + "\n" + std::string(1024 * 1024, 'y');
    run = runCrlscan({"--fix", "-m0", "--eol=lf"}, {}, big + "\r\n");
    EXPECT_TRUE(run.out == big + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 1);
}

// With standard input among the files, every file's lines go to standard error.
TEST(CrlscanFix, StandardOutputHoldsOnlyTheRepairedInput) {
    const RunResult run = runCrlscan({"--fix", "a.txt", "-", "-c"}, {{"a.txt", "a\n"}}, "in\n");
    EXPECT_EQ(run.out, "in\r\n");
    EXPECT_EQ(run.err, "a.txt:1\ncrlscan: a.txt: rewritten with CR LF line ends\n-:1\n");
    EXPECT_EQ(run.files.at("a.txt"), "a\r\n");
    EXPECT_EQ(run.exitStatus, 1);
}

TEST(CrlscanFix, BinaryFilesAreNotRewrittenUnlessEveryFileIsChecked) {
    const std::string binary = std::string("\0bin\n", 5);
    const std::map<std::string, std::string> files = {{"bin.dat", binary}, {"t.txt", "t\n"}};
    RunResult run = runCrlscan({"--fix", "-r", "."}, files);
    EXPECT_EQ(run.files.at("bin.dat"), binary);
    EXPECT_EQ(run.files.at("t.txt"), "t\r\n");
    EXPECT_EQ(run.out, "./t.txt:1:2: error: byte 10 (lf) not allowed\n");
    // Named, it is checked and reported, but still not rewritten.
    run = runCrlscan({"--fix", "bin.dat"}, files);
    EXPECT_EQ(run.files.at("bin.dat"), binary);
    EXPECT_EQ(run.exitStatus, 1);
    run = runCrlscan({"--fix", "--binary-files=check", "bin.dat"}, files);
    EXPECT_EQ(run.files.at("bin.dat"), std::string("\0bin\r\n", 6));
}

TEST(CrlscanFix, HardLinksAreRefusedUnlessAsked) {
    RunRequest request;
    request.program = crlscanPath();
    request.files = {{"a.txt", "a\n"}, {"b.txt", "b\n"}};
    request.prepare = [](const std::string& folder) {
        fs::create_hard_link(folder + "/a.txt", folder + "/other");
    };
    request.args = {"--fix", "a.txt", "b.txt"};
    RunResult run = runProgram(request);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err,
              "crlscan: a.txt: has 2 hard links; not rewritten (--fix-hard-links to rewrite this name only)\n"
              "crlscan: b.txt: rewritten with CR LF line ends\n");
    EXPECT_EQ(run.files.at("a.txt"), "a\n");
    EXPECT_EQ(run.files.at("b.txt"), "b\r\n");  // the other files are still repaired
    request.args = {"--fix", "--fix-hard-links", "a.txt"};
    run = runProgram(request);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.files.at("a.txt"), "a\r\n");
    EXPECT_EQ(run.files.at("other"), "a\n");  // the other name keeps the old content
}

TEST(CrlscanFix, ASymbolicLinkHasItsTargetRewritten) {
    RunRequest request;
    request.program = crlscanPath();
    request.files = {{"real.txt", "r\n"}};
    request.prepare = [](const std::string& folder) { fs::create_symlink("real.txt", folder + "/link.txt"); };
    const RunFolder folder;
    request.folder = folder.path;
    request.args = {"--fix", "link.txt"};
    const RunResult run = runProgram(request);
    const bool stillLink = fs::is_symlink(folder / "link.txt");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(stillLink);
    EXPECT_EQ(run.files.at("real.txt"), "r\r\n");
}

// One file under several names (twice, through a link, by overlapping operands of -r): with
// any number of jobs, each later name is checked only once the earlier one is repaired, as with
// one job, so it shows what the repair kept and no two repairs race.
TEST(CrlscanFix, AFileNamedTwiceIsRepairedOnceAndCheckedAgainAfter) {
    std::string big;
    while (big.size() < 4 * 1024 * 1024) big += "a line of text\n";
    const std::string bigRepaired = [&] {
        std::string text;
        for (const char c : big) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return text;
    }();
    for (const char* jobs : {"-j1", "-j8"}) {
        RunRequest request;
        request.program = crlscanPath();
        request.files = {{"a.txt", "x\ty\nz\n"}, {"d/b.txt", "b\n"}};
        request.prepare = [](const std::string& folder) {
            fs::create_symlink("a.txt", folder + "/link.txt");
        };
        request.args = {"--fix",   "--each-line-end", jobs, "-r",     "a.txt",
                        "./a.txt", "link.txt",        "d",  "d/b.txt"};
        RunResult run = runProgram(request);
        EXPECT_EQ(run.out,
                  "a.txt:1:2: error: byte 9 (tab) not allowed\n"
                  "a.txt:1:4: error: byte 10 (lf) not allowed\n"
                  "a.txt:2:2: error: byte 10 (lf) not allowed\n"
                  "./a.txt:1:2: error: byte 9 (tab) not allowed\n"
                  "link.txt:1:2: error: byte 9 (tab) not allowed\n"
                  "d/b.txt:1:2: error: byte 10 (lf) not allowed\n")
            << jobs;
        EXPECT_EQ(run.err,
                  "crlscan: a.txt: rewritten with CR LF line ends\ncrlscan: d/b.txt: rewritten with CR LF "
                  "line ends\n")
            << jobs;
        EXPECT_EQ(run.exitStatus, 1) << jobs;
        EXPECT_EQ(run.files.at("a.txt"), "x\ty\r\nz\r\n") << jobs;
        EXPECT_EQ(run.files.at("d/b.txt"), "b\r\n") << jobs;

        // Large enough that the repairs would overlap if they could.
        request.files = {{"big.txt", big}};
        request.prepare = {};
        request.args = {"--fix",   "-c",        jobs,         "big.txt", "./big.txt", ".//big.txt",
                        "big.txt", "./big.txt", ".//big.txt", "big.txt", "./big.txt"};
        run = runProgram(request);
        EXPECT_EQ(run.out,
                  "big.txt:" + std::to_string(big.size() / 15) +
                      "\n./big.txt:0\n.//big.txt:0\nbig.txt:0\n./big.txt:0\n.//big.txt:0\nbig.txt:0\n"
                      "./big.txt:0\n")
            << jobs;
        EXPECT_EQ(run.err, "crlscan: big.txt: rewritten with CR LF line ends\n") << jobs;
        EXPECT_EQ(run.exitStatus, 1) << jobs;
        EXPECT_TRUE(run.files.at("big.txt") == bigRepaired) << jobs;
        EXPECT_EQ(run.files.size(), 1u) << jobs;  // no temporary file left
    }
}

// Without --fix nothing is written, and a file named twice is checked twice, as grep does.
TEST(CrlscanFix, WithoutFixAFileNamedTwiceIsCheckedTwice) {
    for (const char* jobs : {"-j1", "-j8"}) {
        const RunResult run = runCrlscan({jobs, "a.txt", "./a.txt"}, {{"a.txt", "x\n"}});
        EXPECT_EQ(
            run.out,
            "a.txt:1:2: error: byte 10 (lf) not allowed\n./a.txt:1:2: error: byte 10 (lf) not allowed\n")
            << jobs;
        EXPECT_EQ(run.exitStatus, 1) << jobs;
    }
}

// A repair that cannot be written whole (here a file-size limit, as a full disk refuses the
// write) leaves the old content, no temporary file, and exit status 2.
TEST(CrlscanFix, AFailedWriteLeavesTheOldContent) {
    SKIP_UNDER_WINE(notUnderWine::fileSizeLimit);
    const std::string lines = [] {
        std::string text;
        while (text.size() < 1024 * 1024) text += "a line of text\n";
        return text;
    }();
    RunRequest request;
    request.program = crlscanPath();
    request.files = {{"big.txt", lines}, {"small.txt", "s\n"}};
    request.args = {"-q", "--fix", "big.txt", "small.txt"};
    request.fileSizeLimit = 1080 * 1000;  // below the repaired size, 1118480
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_TRUE(run.err.starts_with("crlscan: big.txt: ")) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_TRUE(run.files.at("big.txt") == lines);
    EXPECT_EQ(run.files.at("small.txt"), "s\r\n");
    EXPECT_EQ(run.files.size(), 2u);  // no temporary file left
}

// Killed at any moment during a large repair, the file holds the old or the new content whole.
TEST(CrlscanFix, AKillLeavesTheOldOrTheNewContent) {
    std::string before;
    while (before.size() < 48 * 1024 * 1024) before += "0123456789 abcdefghijklmnopqrstuvwxyz\n";
    std::string after;
    after.reserve(before.size() * 2);
    for (const char c : before) {
        if (c == '\n') after += '\r';
        after += c;
    }
    const RunFolder folder;
    const std::string path = folder / "big.txt";
    int oldSeen = 0;
    int newSeen = 0;
    for (int delay = 0; delay < 12; ++delay) {
        writeFile(path, before);
        std::vector<std::string> words = commandFor(crlscanPath());
        words.insert(words.end(), {"-q", "--fix", path});
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t child = -1;
        ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay * 40));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string now = readFile(path);
        const bool whole = now == before || now == after;
        ASSERT_TRUE(whole) << "delay " << delay * 40 << " ms: " << now.size() << " bytes";
        (now == before ? oldSeen : newSeen)++;
        for (const auto& entry : fs::directory_iterator(folder.path)) {
            if (entry.path() != path) fs::remove(entry.path());  // a temporary file a kill left
        }
    }
    std::printf("killed runs: %d left the old content, %d the new\n", oldSeen, newSeen);
}

}  // namespace
