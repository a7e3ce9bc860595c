// SPDX-License-Identifier: BSD-2-Clause
// crlscan's git processes seen from outside, through a git first on PATH that hands commands to
// the real one: a git that ends in the middle of a run fails each file whose answer had not come,
// and no other; no git is started only to say that a tree is in no repository.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/crlscan/crlscan_harness.h"

namespace {

// git's configuration is the folder's alone, and its `bin` is searched first.
std::vector<std::string> wrappedGit(const std::string& folder) {
    const char* const path = std::getenv("PATH");
    return {"/usr/bin/env", "HOME=" + folder, "XDG_CONFIG_HOME=" + folder, "GIT_CONFIG_NOSYSTEM=1",
            "PATH=" + folder + "/bin:" + (path != nullptr ? path : "/usr/bin")};
}

// A git whose check-attr runs `checkAttr` (a bash body, $@ its arguments); the real git, found
// on PATH without `bin`, does the rest.
void writeGit(const std::string& folder, const std::string& checkAttr) {
    writeFile(folder + "/bin/git",
              "#!/bin/bash\n"
              "real() { PATH=${PATH#*:} exec git \"$@\"; }\n"
              "for word in \"$@\"; do\n"
              "  if [ \"$word\" = check-attr ]; then\n" +
                  checkAttr +
                  "  fi\n"
                  "done\n"
                  "real \"$@\"\n");
    ASSERT_EQ(chmod((folder + "/bin/git").c_str(), 0755), 0);
    ASSERT_TRUE(initRepository(folder, "repo", folder));
}

RunResult scan(const std::string& folder, const std::vector<std::string>& args) {
    RunRequest request;
    request.program = crlscanPath();
    request.folder = folder;
    request.args = args;
    request.wrapper = wrappedGit(folder);
    request.timeoutSeconds = 60;
    return runProgram(request);
}

const std::string crlf = "a\r\n";
const std::string gitEnded =
    ": git: fatal: gone; to read its attributes, trust the repository with git's safe.directory, or check "
    "without them with --no-git-attributes\n";

// It answers eol=lf for each name until one holds "end", and then ends as git does when it fails.
TEST(GitProcesses, GitEndingMidRunFailsEachFileItHadNotAnswered) {
    const RunFolder folder;
    writeGit(folder.path,
             "    while IFS= read -r -d '' name; do\n"
             "      case $name in *end*) echo 'fatal: gone' >&2; exit 128;; esac\n"
             "      printf '%s\\0binary\\0unspecified\\0%s\\0text\\0unspecified\\0%s\\0eol\\0lf\\0' \\\n"
             "        \"$name\" \"$name\" \"$name\"\n"
             "      printf '%s\\0crlf\\0unspecified\\0%s\\0working-tree-encoding\\0unspecified\\0' \\\n"
             "        \"$name\" \"$name\"\n"
             "    done\n"
             "    exit 0\n");
    for (const char* name :
         {"repo/a.txt", "repo/end.txt", "repo/z.txt", "repo/sub/b.txt", "repo/sub/deep/c.txt"})
        writeFile(folder / name, crlf);
    const std::string expected = "repo/a.txt:1:2: error: byte 13 (cr) not allowed\n";
    const std::string failed = "crlscan: repo/end.txt" + gitEnded + "crlscan: repo/sub/b.txt" + gitEnded +
                               "crlscan: repo/sub/deep/c.txt" + gitEnded + "crlscan: repo/z.txt" + gitEnded;
    for (const char* jobs : {"-j1", "-j8"}) {
        const RunResult run = scan(folder.path, {jobs, "-r", "repo"});
        EXPECT_EQ(run.out, expected) << jobs;
        EXPECT_EQ(run.err, failed) << jobs;
        EXPECT_EQ(run.exitStatus, 2) << jobs;
    }
}

// Each case puts something above the tree, in the run's folder, or in git's environment.
struct Discovery {
    const char* what;
    std::function<void(const std::string&)> above;
    std::string environment;  // NAME=VALUE, or empty
    bool askedAtTop;          // git has to be asked whether the tree's top is in a repository
};

// Outside every repository git would only say so: it is started for the repository inside the
// tree alone, unless something above the tree, or git's environment, may make one of it.
TEST(GitProcesses, NoGitIsAskedOfATreeThatNoRepositoryCanHold) {
    const auto none = [](const std::string&) {};
    const std::vector<Discovery> cases = {
        {"nothing above", none, {}, false},
        {"a HEAD above, as a repository's own folder has",
         [](const std::string& folder) { writeFile(folder + "/HEAD", "ref: refs/heads/main\n"); },
         {},
         true},
        {"an empty .git above",
         [](const std::string& folder) { std::filesystem::create_directory(folder + "/.git"); },
         {},
         true},
        {"GIT_WORK_TREE set", none, "GIT_WORK_TREE=.", true},
    };
    const std::string expectedOut =
        "tree/b.txt:1:2: error: byte 10 (lf) not allowed\n"
        "tree/sub/.gitattributes:1:15: error: byte 10 (lf) not allowed\n"
        "tree/sub/c.txt:1:2: error: byte 10 (lf) not allowed\n";
    const std::string expectedErr =
        "crlscan: tree/sub/c.txt: eol=crlf (git attribute)\n"
        "crlscan: tree/sub/d.txt: eol=crlf (git attribute)\n"
        "crlscan: some files are in no git work tree: checked without git attributes\n";
    for (const Discovery& discovery : cases) {
        for (const char* jobs : {"-j1", "-j8"}) {
            const RunFolder folder;
            for (std::filesystem::path at = std::filesystem::canonical(folder.path);; at = at.parent_path()) {
                ASSERT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(at / ".git")) ||
                             std::filesystem::exists(std::filesystem::symlink_status(at / "HEAD")))
                    << "the test's folder must be in no repository: " << at;
                if (at == at.root_path()) break;
            }
            writeFile(folder.path + "/bin/git",
                      "#!/bin/bash\n"
                      "printf '%s\\n' \"$*\" >>\"${0%/bin/git}/asked\"\n"
                      "PATH=${PATH#*:} exec git \"$@\"\n");
            ASSERT_EQ(chmod((folder.path + "/bin/git").c_str(), 0755), 0);
            writeFile(folder / "tree/a.txt", "a\r\n");
            writeFile(folder / "tree/b.txt", "b\n");
            ASSERT_TRUE(initRepository(folder.path + "/tree", "sub", folder.path));
            writeFile(folder / "tree/sub/.gitattributes", "*.txt eol=crlf\n");
            writeFile(folder / "tree/sub/c.txt", "c\n");
            writeFile(folder / "tree/sub/d.txt", "d\r\n");
            discovery.above(folder.path);
            RunRequest request;
            request.program = crlscanPath();
            request.folder = folder.path;
            request.args = {jobs, "-v", "-r", "tree"};
            request.wrapper = wrappedGit(folder.path);
            if (!discovery.environment.empty()) request.wrapper.push_back(discovery.environment);
            const RunResult run = runProgram(request);
            const std::string label = std::string(discovery.what) + ' ' + jobs;
            EXPECT_EQ(run.out, expectedOut) << label;
            EXPECT_EQ(run.err, expectedErr) << label;
            EXPECT_EQ(run.exitStatus, 1) << label;
            const std::string asked = readFile(folder / "asked");
            EXPECT_NE(asked.find("-C tree/sub rev-parse"), std::string::npos) << label << '\n' << asked;
            EXPECT_EQ(asked.find("-C . rev-parse") != std::string::npos, discovery.askedAtTop)
                << label << '\n'
                << asked;
        }
    }
}

}  // namespace
