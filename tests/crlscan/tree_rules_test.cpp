// SPDX-License-Identifier: BSD-2-Clause
// crlscan -r on trees where the rules' sources are hostile or absent, on one job and many: the
// same output and status whichever folder git is first asked about.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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

// The workers keep what EditorConfig made of a folder with the folder, and a folder listed
// without an .editorconfig takes what the folder above has: the answers, and with -v where each
// rule comes from, are those of one job, at any depth, below files that set rules, end the
// search (root = true), match paths, or are no file at all.
TEST(TreeRules, EditorConfigKeptWithEachFolderAnswersAsOneJob) {
    struct Layout {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // a name ending in '/' is a folder
    };
    const std::string deep = "a/b/c/d/e/";
    const Layout layouts[] = {
        {"rules at the top, more halfway, the search ended below",
         {{".editorconfig", "root = true\n[*]\nend_of_line = lf\n"},
          {"a/b/.editorconfig", "[*.txt]\nend_of_line = crlf\n"},
          {"a/b/c/d/.editorconfig", "root = true\n[*.md]\nend_of_line = crlf\n"}}},
        {"sections that match by path",
         {{".editorconfig", "root = true\n[a/b/**.txt]\nend_of_line = crlf\n[a/b/c/*]\nend_of_line = lf\n"}}},
        {"an .editorconfig that is a folder halfway",
         {{".editorconfig", "root = true\n[*]\nend_of_line = lf\n"}, {"a/b/.editorconfig/", ""}}},
        {"none at all", {}},
    };
    for (const Layout& layout : layouts) {
        const RunFolder folder;
        for (const auto& [name, text] : layout.files) {
            if (name.back() == '/') {
                std::filesystem::create_directories(folder / name);
            } else {
                writeFile(folder / name, text);
            }
        }
        for (std::size_t cut = 0; cut <= deep.size(); cut = deep.find('/', cut) + 1) {
            const std::string at = deep.substr(0, cut);
            writeFile(folder / (at + "lf.txt"), "lf\n");
            writeFile(folder / (at + "crlf.md"), "crlf\r\n");
            writeFile(folder / (at + "x/crlf.txt"), "crlf\r\n");
            if (cut == deep.size()) break;
        }
        const auto run = [&](const char* jobs) {
            RunRequest request;
            request.program = crlscanPath();
            request.args = {jobs, "-r", "-v", "--no-git-attributes", "."};
            request.folder = folder.path;
            return runProgram(request);
        };
        const RunResult alone = run("-j1");
        EXPECT_NE(alone.out, "") << layout.what;
        for (const char* jobs : {"-j2", "-j8"}) {
            const RunResult many = run(jobs);
            EXPECT_EQ(many.out, alone.out) << layout.what << ' ' << jobs;
            EXPECT_EQ(many.err, alone.err) << layout.what << ' ' << jobs;
            EXPECT_EQ(many.exitStatus, alone.exitStatus) << layout.what << ' ' << jobs;
        }
    }
}

}  // namespace
