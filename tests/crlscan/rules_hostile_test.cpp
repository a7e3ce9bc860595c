// SPDX-License-Identifier: BSD-2-Clause
// crlscan on trees written to turn it against its user: a .gitattributes that git would block
// on, and names that would forge lines on standard error once a file is rewritten.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/crlscan/crlscan_harness.h"

namespace {

void git(const std::string& folder, const std::string& arguments) {
    const std::string command = "cd '" + folder + "' && HOME='" + folder + "' XDG_CONFIG_HOME='" + folder +
                                "' GIT_CONFIG_NOSYSTEM=1 git " + arguments + " >/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// git opens each folder's .gitattributes as it comes: a FIFO there would hold git, and the run
// waiting on its answers, for ever. Such a file is trouble before git is asked about the folder,
// wherever the run starts; --no-git-attributes checks without git.
TEST(HostileRules, AGitattributesThatIsNoRegularFileIsTroubleNotAHang) {
    SKIP_UNDER_WINE("no git.exe and no FIFO under Wine");
    const std::string refused =
        ": not a regular file, which git would wait on for ever; check without git attributes with "
        "--no-git-attributes\n";
    const struct {
        const char* fifo;  // the .gitattributes that is a FIFO, in the work tree
        std::vector<std::string> args;
        std::string err;
        int status;
    } cases[] = {
        {"sub/.gitattributes",
         {"-r", "repo"},
         "crlscan: repo/sub/deep/a.txt: repo/sub/.gitattributes" + refused,
         2},
        {"sub/.gitattributes",
         {"repo/sub/deep/a.txt"},
         "crlscan: repo/sub/deep/a.txt: repo/sub/.gitattributes" + refused,
         2},
        {"sub/.gitattributes", {"--no-git-attributes", "-r", "repo"}, "", 0},
        // Above the folder git is asked about, the path is the work tree's, as git names it.
        {".gitattributes",
         {"repo/sub/deep/a.txt"},
         "crlscan: repo/sub/deep/a.txt: @/repo/.gitattributes" + refused,
         2},
    };
    for (const auto& one : cases) {
        const RunFolder folder;
        git(folder.path, "init -q repo");
        writeFile(folder / "repo/sub/deep/a.txt", "a\r\n");
        ASSERT_EQ(mkfifo((folder / ("repo/" + std::string(one.fifo))).c_str(), 0600), 0);
        RunRequest request;
        request.program = crlscanPath();
        request.args = one.args;
        request.folder = folder.path;
        request.wrapper = {"/usr/bin/env", "HOME=" + folder.path, "XDG_CONFIG_HOME=" + folder.path,
                           "GIT_CONFIG_NOSYSTEM=1"};
        request.timeoutSeconds = 20;  // without the check, git waits on the FIFO until killed
        const RunResult run = runProgram(request);
        EXPECT_EQ(run.out, "") << testing::PrintToString(one.args);
        std::string err = one.err;
        if (const std::size_t at = err.find('@'); at != std::string::npos) err.replace(at, 1, folder.path);
        EXPECT_EQ(run.err, err) << testing::PrintToString(one.args);
        EXPECT_EQ(run.exitStatus, one.status) << testing::PrintToString(one.args);
    }
}

// git reads text and the legacy crlf by one rule: input is text with LF line ends, auto is
// text=auto, and a value it does not know says nothing, leaving the word to crlf. What git
// ls-files --eol says of each: text eol=lf, text eol=lf, -text, text=auto.
TEST(HostileRules, TextAndCrlfValuesReadAsGitReadsThem) {
    SKIP_UNDER_WINE("no git.exe under Wine");
    const RunFolder folder;
    git(folder.path, "init -q repo");
    writeFile(folder / "repo/.gitattributes",
              "in.txt text=input\nfoo.txt text=foo crlf=input\nneg.txt text=foo -crlf\nauto.txt crlf=auto\n");
    for (const char* name : {"in.txt", "foo.txt", "neg.txt"})
        writeFile(folder / ("repo/" + std::string(name)), "a\r\n");
    writeFile(folder / "repo/auto.txt", "a\r\nb\n");
    RunRequest request;
    request.program = crlscanPath();
    request.args = {"-r", "--each-line-end", "repo"};
    request.folder = folder.path;
    request.wrapper = {"/usr/bin/env", "HOME=" + folder.path, "XDG_CONFIG_HOME=" + folder.path,
                       "GIT_CONFIG_NOSYSTEM=1"};
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.out,
              "repo/.gitattributes:1:18: error: byte 10 (lf) not allowed\n"
              "repo/.gitattributes:2:28: error: byte 10 (lf) not allowed\n"
              "repo/.gitattributes:3:23: error: byte 10 (lf) not allowed\n"
              "repo/.gitattributes:4:19: error: byte 10 (lf) not allowed\n"
              "repo/auto.txt:2:2: error: byte 10 (lf) not allowed\n"
              "repo/foo.txt:1:2: error: byte 13 (cr) not allowed\n"
              "repo/in.txt:1:2: error: byte 13 (cr) not allowed\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 1);
}

// A .editorconfig far larger than any real one (here 64 MiB, sparse: a writer can make
// one of gigabytes at no cost) is not read whole, copied and parsed: it is ignored, as one that is no regular
// file is, and -v says why. The one beside it still counts.
TEST(HostileRules, AHugeEditorconfigIsIgnoredNotHeldInMemory) {
    RunRequest request;
    request.program = crlscanPath();
    request.args = {"-v", "--no-git-attributes", "huge/a.txt"};
    request.files = {{".editorconfig", "[*]\nend_of_line = lf\n"}, {"huge/a.txt", "a\r\n"}};
    request.prepare = [](const std::string& folder) {
        writeFile(folder + "/huge/.editorconfig", "[*]\nend_of_line = crlf\n");
        ASSERT_EQ(truncate((folder + "/huge/.editorconfig").c_str(), off_t{64} << 20), 0);
    };
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.out, "huge/a.txt:1:2: error: byte 13 (cr) not allowed\n");
    EXPECT_EQ(run.err,
              "crlscan: huge/a.txt: ./huge/.editorconfig: larger than 1 MiB; ignored\n"
              "crlscan: huge/a.txt: end_of_line=lf from ./.editorconfig [*]\n");
    EXPECT_EQ(run.exitStatus, 1);
}

// A section name of thousands of `*` is what two of them are: any name. The core took seconds a
// file over it, and then matched nothing.
TEST(HostileRules, ASectionOfManyStarsMatchesAsTwoDoAndQuickly) {
    const std::string stars(4000, '*');
    const RunResult run =
        runCrlscan({"--no-git-attributes", "d/5.txt", "d/e/6.c"},
                   {{".editorconfig", "root = true\n[" + stars + ".txt]\nend_of_line = lf\n[\\*" + stars +
                                          "]\nend_of_line = lf\n"},
                    {"d/5.txt", "five\n"},
                    {"d/e/6.c", "six\n"}});
    // 5.txt matches the first section (stars span folders); 6.c neither: its name has no `*`.
    EXPECT_EQ(run.out, "d/e/6.c:1:4: error: byte 10 (lf) not allowed\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 1);
}

// A name rewritten is told on standard error quoted, as every other line there tells it: a name
// holding a line end cannot pass for a line of its own.
TEST(HostileRules, ARewrittenNameIsQuotedOnStandardError) {
    SKIP_UNDER_WINE(notUnderWine::windowsNames);
    const RunResult run = runCrlscan({"--fix=crlf", "--no-git-attributes", "x\ncrlscan: y.txt", "plain.txt"},
                                     {{"x\ncrlscan: y.txt", "a\n"}, {"plain.txt", "a\n"}});
    EXPECT_EQ(run.err,
              "crlscan: \"x\\ncrlscan\\072 y.txt\": rewritten with CR LF line ends\n"
              "crlscan: plain.txt: rewritten with CR LF line ends\n");
    EXPECT_EQ(run.files.at("x\ncrlscan: y.txt"), "a\r\n");
    EXPECT_EQ(run.exitStatus, 1);
}

}  // namespace
