// SPDX-License-Identifier: BSD-2-Clause
// crlscan's check-attr processes seen from outside, through a git first on PATH that hands every
// command to the real one but check-attr: a git that ends in the middle of a run fails each file
// whose answer had not come, and no other.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
    ASSERT_EQ(std::system(("cd '" + folder + "' && HOME='" + folder + "' git init -q repo").c_str()), 0);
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

}  // namespace
