// SPDX-License-Identifier: BSD-2-Clause
// Where crlscan takes a folder to be, seen against where git looks: from the folder's real path
// up, so that a `..` or a link in an operand leads somewhere other than its name reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/crlscan/crlscan_harness.h"

namespace {

const std::string outsideNote =
    "crlscan: some files are in no git work tree: checked without git attributes\n";

struct Operand {
    const char* at;  // the run's folder, below the test's
    const char* operand;
    std::string out;
};

// A repository's top, and beside it a file and a link out to a folder in no repository: going
// up a `..` from the top, or through the link, ends in no work tree, where git says so and its
// attributes are none. A HEAD above the tree, not a repository's, has git asked where otherwise
// it is not; the answer is the same.
TEST(GitDiscovery, AFolderReachedThroughDotDotOrALinkIsPlacedWhereGitLooks) {
    const std::vector<Operand> cases = {
        {"tree/top", "..",
         "../b.txt:1:2: error: byte 10 (lf) not allowed\n"
         "../top/.gitattributes:1:15: error: byte 10 (lf) not allowed\n"
         "../top/c.txt:1:2: error: byte 10 (lf) not allowed\n"},
        {"tree", "top/..",
         "top/../b.txt:1:2: error: byte 10 (lf) not allowed\n"
         "top/../top/.gitattributes:1:15: error: byte 10 (lf) not allowed\n"
         "top/../top/c.txt:1:2: error: byte 10 (lf) not allowed\n"},
        {"tree", "top/away/.", "top/away/./o.txt:1:2: error: byte 10 (lf) not allowed\n"},
    };
    for (const bool headAbove : {false, true}) {
        for (const Operand& operand : cases) {
            const RunFolder folder;
            if (headAbove) writeFile(folder / "HEAD", "ref: refs/heads/main\n");
            writeFile(folder / "tree/b.txt", "b\n");
            writeFile(folder / "away/o.txt", "o\n");
            ASSERT_TRUE(initRepository(folder.path + "/tree", "top", folder.path));
            writeFile(folder / "tree/top/.gitattributes", "*.txt eol=crlf\n");
            writeFile(folder / "tree/top/c.txt", "c\n");
            std::filesystem::create_directory_symlink("../../away", folder / "tree/top/away");
            RunRequest request;
            request.program = crlscanPath();
            request.folder = folder / operand.at;
            request.args = {"-v", "-r", operand.operand};
            request.wrapper = {"/usr/bin/env", "HOME=" + folder.path, "XDG_CONFIG_HOME=" + folder.path,
                               "GIT_CONFIG_NOSYSTEM=1"};
            const RunResult run = runProgram(request);
            const std::string label = std::string(operand.operand) + (headAbove ? " (a HEAD above)" : "");
            const std::string attribute =
                std::string("crlscan: ") + operand.operand + "/top/c.txt: eol=crlf (git attribute)\n";
            EXPECT_EQ(run.out, operand.out) << label;
            EXPECT_EQ(run.err,
                      (operand.out.find("/top/c.txt") != std::string::npos ? attribute : "") + outsideNote)
                << label;
            EXPECT_EQ(run.exitStatus, 1) << label;
        }
    }
}

struct Unrunnable {
    const char* what;
    const char* git;  // the one file named git on PATH, executable
    std::string out;
    std::string err;
    int exitStatus;
};

// A git on PATH that the system will not start is no git that would say a tree is in no
// repository: the run says what starting it said, for a tree in none as for a repository.
TEST(GitDiscovery, AGitThatCannotStartIsNotTakenForOneThatWouldSayNoRepository) {
    const std::string both =
        "out/a.txt:1:2: error: byte 10 (lf) not allowed\n"
        "repo/b.txt:1:2: error: byte 10 (lf) not allowed\n";
    const std::string unstarted =
        ": git: Exec format error; to read its attributes, trust the repository with git's safe.directory, "
        "or check without them with --no-git-attributes\n";
    const std::vector<Unrunnable> cases = {
        {"a script whose interpreter is missing", "#!/nonexistent/sh\n", both,
         "crlscan: git not found: files checked without git attributes\n", 1},
        {"no program at all",
         "not a program\n",
         {},
         "crlscan: out/a.txt" + unstarted + "crlscan: repo/b.txt" + unstarted,
         2},
    };
    for (const Unrunnable& unrunnable : cases) {
        for (const char* jobs : {"-j1", "-j8"}) {
            const RunFolder folder;
            writeFile(folder / "out/a.txt", "a\n");
            ASSERT_TRUE(initRepository(folder.path, "repo", folder.path));
            writeFile(folder / "repo/b.txt", "b\n");
            writeFile(folder / "bin/git", unrunnable.git);
            ASSERT_EQ(chmod((folder / "bin/git").c_str(), 0755), 0);
            RunRequest request;
            request.program = crlscanPath();
            request.folder = folder.path;
            request.args = {jobs, "-v", "-r", "out", "repo"};
            request.wrapper = {"/usr/bin/env", "HOME=" + folder.path, "PATH=" + folder.path + "/bin"};
            const RunResult run = runProgram(request);
            const std::string label = std::string(unrunnable.what) + ' ' + jobs;
            EXPECT_EQ(run.out, unrunnable.out) << label;
            EXPECT_EQ(run.err, unrunnable.err) << label;
            EXPECT_EQ(run.exitStatus, unrunnable.exitStatus) << label;
        }
    }
}

}  // namespace
