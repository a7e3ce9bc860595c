// SPDX-License-Identifier: BSD-2-Clause
// crlscan's in-place repair in the Windows build, run under Wine through its probe: the same
// bytes as the POSIX build, the replacing move, and what Windows refuses. Built only into the
// test build that runs the Windows programs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/crlscan/lineend_checks.h"
#include "tests/harness/harness.h"

using namespace engine;
using namespace crlscan;

namespace fs = std::filesystem;

namespace {

using lineendchecks::repairedText;

std::string withoutCr(std::string text) {
    std::erase(text, '\r');
    return text;
}

// The probe.exe under the emulator; its console's CR LF read as LF.
RunResult runWindowsProbe(const std::vector<std::string>& args, RunRequest request = {}) {
    request.program = WINDOWS_REPAIR_PROBE;  // the harness adds the emulator
    request.args = args;
    RunResult result = runProgram(request);
    result.out = withoutCr(result.out);
    result.err = withoutCr(result.err);
    return result;
}

struct Folder {
    std::string path = makeRunFolder();
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

TEST(WindowsRepair, RewritesWithTheSameBytesAsThePosixBuild) {
    std::string big(600 * 1024, 'x');
    for (std::size_t at = 0; at < big.size(); at += 61) big[at] = '\n';
    big[256 * 1024 - 1] = '\r';
    const std::pair<const char*, FixPolicy> policies[] = {{"crlf", FixPolicy::Crlf},
                                                          {"lf", FixPolicy::Lf},
                                                          {"any", FixPolicy::Any},
                                                          {"crlfix", FixPolicy::Crlfix}};
    for (const std::string& text : {std::string("one\ntwo\rthree\r\n\x80\t\r"), big}) {
        for (const auto& [name, policy] : policies) {
            const RunResult r = runWindowsProbe({name, "f.txt"}, {.files = {{"f.txt", text}}});
            EXPECT_EQ(r.err, "") << name;
            EXPECT_EQ(r.out, "changed\n") << name;
            ASSERT_EQ(r.files.size(), 1u) << name;  // no temporary file left
            EXPECT_TRUE(r.files.at("f.txt") == repairedText(policy, text)) << name;
        }
    }
}

TEST(WindowsRepair, ANonAsciiNameArrivesWhole) {
    const std::string name = "caf\xc3\xa9 \xe6\x97\xa5.txt";
    const RunResult r = runWindowsProbe({"crlf", name}, {.files = {{name, "a\nb"}}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{name, "a\r\nb"}}));
}

TEST(WindowsRepair, TheLongestNameHasRoomForItsTemporaryFile) {
    const std::string name(255, 'n');
    const RunResult r = runWindowsProbe({"crlf", name}, {.files = {{name, "a\nb"}}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{name, "a\r\nb"}}));
}

TEST(WindowsRepair, AFileThatWouldNotChangeIsNotWritten) {
    const Folder folder;
    const std::string path = folder.path + "/f.txt";
    std::ofstream(path, std::ios::binary) << "a\r\nb\r\n";
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const RunResult r = runWindowsProbe({"crlf", "f.txt"}, {.folder = folder.path});
    EXPECT_EQ(r.out, "unchanged\n");
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
}

// Wine keeps no access lists: it shows one made from the Unix mode bits, others' among them
// (a new file here gets 0644, the umask the test prefix's server has). A file that keeps others
// out must not be replaced by one that lets them in; one whose access a new file would get
// anyway is rewritten without a list set at all (Wine would make it 0775).
TEST(WindowsRepair, TheNewFileNeverLetsInAnyoneTheOldOneKeptOut) {
    struct Case {
        mode_t mode;
        bool rewritten;
    };
    for (const Case c : {Case{0600, false}, Case{0640, false}, Case{0644, true}}) {
        const Folder folder;
        const std::string path = folder.path + "/f.txt";
        std::ofstream(path, std::ios::binary) << "a\nb\n";
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        const RunResult r = runWindowsProbe({"crlf", "f.txt"}, {.folder = folder.path});
        if (c.rewritten) {
            EXPECT_EQ(r.err, "") << std::oct << c.mode;
            EXPECT_EQ(r.exitStatus, 0) << std::oct << c.mode;
        } else {
            EXPECT_EQ(r.err,
                      "repair_probe: f.txt: cannot keep its access control list: Operation not supported\n")
                << std::oct << c.mode;
            EXPECT_EQ(r.exitStatus, 2) << std::oct << c.mode;
        }
        std::ifstream in(path, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(text, c.rewritten ? "a\r\nb\r\n" : "a\nb\n") << std::oct << c.mode;
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.mode) << std::oct << c.mode;
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator{}), 1)
            << std::oct << c.mode;  // no temporary file left
    }
}

TEST(WindowsRepair, NoOtherProgramMayWriteTheFileWhileItIsRepaired) {
    const RunResult r =
        runWindowsProbe({"crlf", "f.txt", "append-when-created"}, {.files = {{"f.txt", "a\nb\n"}}});
    EXPECT_EQ(r.err, "repair_probe: the append was refused\n");
    EXPECT_EQ(r.out, "changed\n");
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"f.txt", "a\r\nb\r\n"}}));
}

TEST(WindowsRepair, HardLinksAreRefusedUnlessAllowed) {
    const auto linked = [](const std::string& dir) {
        link((dir + "/a.txt").c_str(), (dir + "/b.txt").c_str());
    };
    const RunResult refused =
        runWindowsProbe({"crlf", "a.txt"}, {.files = {{"a.txt", "a\nb\n"}}, .prepare = linked});
    EXPECT_EQ(refused.err,
              "repair_probe: a.txt: has 2 hard links; not rewritten (--fix-hard-links to rewrite this name "
              "only)\n");
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.files, (std::map<std::string, std::string>{{"a.txt", "a\nb\n"}, {"b.txt", "a\nb\n"}}));

    const RunResult allowed = runWindowsProbe({"crlf", "a.txt", "allow-links"},
                                              {.files = {{"a.txt", "a\nb\n"}}, .prepare = linked});
    EXPECT_EQ(allowed.err, "");
    EXPECT_EQ(allowed.files,
              (std::map<std::string, std::string>{{"a.txt", "a\r\nb\r\n"}, {"b.txt", "a\nb\n"}}));
}

TEST(WindowsRepair, ALinkHasItsTargetRewritten) {
    const RunResult r = runWindowsProbe(
        {"crlf", "link.txt"}, {.files = {{"real/t.txt", "a\nb"}}, .prepare = [](const std::string& dir) {
                                   fs::create_symlink("real/t.txt", dir + "/link.txt");
                               }});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"real/t.txt", "a\r\nb"}}));
}

TEST(WindowsRepair, RefusesWhatItMayNotOrCannotRewrite) {
    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"dir", "Is a directory"},
        {"missing.txt", "No such file or directory"},
        {"readonly.txt", "Permission denied"},
        {"NUL", "not a regular file; not rewritten"},
    };
    for (const Case& c : cases) {
        const RunResult r = runWindowsProbe(
            {"crlf", c.name},
            {.files = {{"readonly.txt", "a\nb"}, {"dir/x", ""}},
             .prepare = [](const std::string& dir) { chmod((dir + "/readonly.txt").c_str(), 0444); }});
        EXPECT_EQ(r.err, std::string("repair_probe: ") + c.name + ": " + c.error + "\n") << c.name;
        EXPECT_EQ(r.exitStatus, 2) << c.name;
        EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"readonly.txt", "a\nb"}, {"dir/x", ""}}))
            << c.name;
    }
}

}  // namespace
