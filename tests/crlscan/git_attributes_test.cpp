// SPDX-License-Identifier: BSD-2-Clause
// crlscan on a git repository made here: each file takes its rules from git's attributes
// (.gitattributes at any depth, info/attributes, core.attributesFile, macros, the legacy crlf),
// git failing inside a work tree is trouble, and names listed from git are taken as -r takes
// what it finds. Git's own configuration is the run folder's alone (HOME, no system file).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/crlscan/crlscan_harness.h"

namespace fs = std::filesystem;

namespace {

// git's configuration and everything crlscan is asked are the folder's alone.
std::vector<std::string> isolatedGit(const std::string& folder) {
    return {"/usr/bin/env", "HOME=" + folder, "XDG_CONFIG_HOME=" + folder, "GIT_CONFIG_NOSYSTEM=1"};
}

std::string gitCommand(const std::string& folder, const std::string& arguments) {
    return "cd '" + folder + "' && HOME='" + folder + "' XDG_CONFIG_HOME='" + folder +
           "' GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=T GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=T "
           "GIT_COMMITTER_EMAIL=t@example.org git " +
           arguments;
}

void git(const std::string& folder, const std::string& arguments) {
    const std::string command = gitCommand(folder, arguments) + " >/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// What a git command prints.
std::string gitOutput(const std::string& folder, const std::string& arguments) {
    const std::string command = gitCommand(folder, arguments);
    FILE* const pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("failed: " + command);
    std::string out;
    char block[4096];
    for (std::size_t got = 0; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) out.append(block, got);
    if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    return out;
}

const std::string lf = "a\n";
const std::string crlf = "a\r\n";

// The repository: every kind of attribute, at every place git reads them from.
void makeRepository(const std::string& folder) {
    git(folder, "init -q repo");
    const std::string repo = folder + "/repo";
    writeFile(repo + "/.gitattributes",
              "[attr]generated -text -diff\n"
              ".gitattributes eol=lf\n"
              "*.bin binary\n"
              "raw.txt -text\n"
              "text.txt text\n"
              "auto.txt text=auto\n"
              "dos.txt eol=crlf\n"
              "unix.txt eol=lf\n"
              "gen.txt generated\n"
              "legacy.txt -crlf\n"
              "input.txt crlf=input\n"
              "wide.txt working-tree-encoding=UTF-16LE\n");
    writeFile(repo + "/sub/.gitattributes", "*.txt eol=lf\n");
    writeFile(repo + "/.git/info/attributes", "info.txt eol=lf\n");
    writeFile(folder + "/attributes", "core.txt eol=lf\n");
    git(repo, "config core.attributesFile '" + folder + "/attributes'");
    for (const char* name : {"data.bin", "raw.txt", "text.txt", "auto.txt", "dos.txt", "gen.txt",
                             "legacy.txt", "wide.txt", "plain.txt", "sub/dos.txt"}) {
        writeFile(repo + "/" + name, lf);
    }
    for (const char* name : {"unix.txt", "input.txt", "info.txt", "core.txt", "sub/nested.txt"}) {
        writeFile(repo + "/" + name, crlf);
    }
}

RunResult runInRepository(std::vector<std::string> args, std::string input = {}) {
    RunRequest request;
    request.program = crlscanPath();
    request.args = std::move(args);
    request.input = std::move(input);
    request.prepare = makeRepository;
    const RunFolder folder;
    request.folder = folder.path;
    makeRepository(folder.path);
    request.prepare = nullptr;
    request.wrapper = isolatedGit(folder.path);
    RunResult result = runProgram(request);
    return result;
}

const char* const gitNotFound = "crlscan: git not found: files checked without git attributes\n";

// Under Wine no git.exe is on the Windows PATH (the Linux git is no Windows program): the files
// are checked by the command line's rules alone, and -v says why once.
TEST(GitAttributes, EachAttributeGivesItsFileItsRule) {
    const RunResult run = runInRepository({"-v", "-r", "repo"});
    if (runsUnderEmulator()) {
        EXPECT_EQ(run.err, gitNotFound);
        EXPECT_EQ(run.exitStatus, 1);
        return;
    }
    EXPECT_EQ(run.out,
              "repo/core.txt:1:2: error: byte 13 (cr) not allowed\n"
              "repo/dos.txt:1:2: error: byte 10 (lf) not allowed\n"
              "repo/info.txt:1:2: error: byte 13 (cr) not allowed\n"
              "repo/input.txt:1:2: error: byte 13 (cr) not allowed\n"
              "repo/plain.txt:1:2: error: byte 10 (lf) not allowed\n"
              "repo/sub/nested.txt:1:2: error: byte 13 (cr) not allowed\n"
              "repo/unix.txt:1:2: error: byte 13 (cr) not allowed\n");
    EXPECT_EQ(run.err,
              "crlscan: repo/.gitattributes: eol=lf (git attribute)\n"
              "crlscan: repo/auto.txt: text=auto (git attribute)\n"
              "crlscan: repo/core.txt: eol=lf (git attribute)\n"
              "crlscan: repo/data.bin: binary (git attribute)\n"
              "crlscan: repo/data.bin: -text (git attribute)\n"
              "crlscan: repo/data.bin: binary file skipped (git attribute)\n"
              "crlscan: repo/dos.txt: eol=crlf (git attribute)\n"
              "crlscan: repo/gen.txt: -text (git attribute)\n"
              "crlscan: repo/gen.txt: binary file skipped (git attribute)\n"
              "crlscan: repo/info.txt: eol=lf (git attribute)\n"
              "crlscan: repo/input.txt: crlf=input (git attribute)\n"
              "crlscan: repo/legacy.txt: -crlf (git attribute)\n"
              "crlscan: repo/legacy.txt: binary file skipped (git attribute)\n"
              "crlscan: repo/raw.txt: -text (git attribute)\n"
              "crlscan: repo/raw.txt: binary file skipped (git attribute)\n"
              "crlscan: repo/sub/.gitattributes: eol=lf (git attribute)\n"
              "crlscan: repo/sub/dos.txt: eol=lf (git attribute)\n"
              "crlscan: repo/sub/nested.txt: eol=lf (git attribute)\n"
              "crlscan: repo/text.txt: text (git attribute)\n"
              "crlscan: repo/unix.txt: eol=lf (git attribute)\n"
              "crlscan: repo/wide.txt: working-tree-encoding=UTF-16LE (git attribute)\n"
              "crlscan: repo/wide.txt: binary file skipped (git attribute)\n");
    EXPECT_EQ(run.exitStatus, 1);
}

// The command line above the attributes; binary by attribute skipped even when named, checked
// with --binary-files=check, never rewritten; standard input with the rules of its --label.
TEST(GitAttributes, TheCommandLineNamesAndLabels) {
    SKIP_UNDER_WINE("no git.exe: EachAttributeGivesItsFileItsRule shows what happens");
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string out;
    } cases[] = {
        {{"-l", "-r", "--eol=crlf", "repo"},
         {},
         "repo/.gitattributes\nrepo/auto.txt\nrepo/dos.txt\nrepo/plain.txt\nrepo/sub/.gitattributes\n"
         "repo/sub/dos.txt\nrepo/text.txt\n"},
        {{"-l", "-r", "--no-git-attributes", "repo"},
         {},
         "repo/.gitattributes\nrepo/auto.txt\nrepo/data.bin\nrepo/dos.txt\nrepo/gen.txt\nrepo/legacy.txt\n"
         "repo/plain.txt\nrepo/raw.txt\nrepo/sub/.gitattributes\nrepo/sub/dos.txt\nrepo/text.txt\n"
         "repo/wide.txt\n"},
        {{"-l", "repo/raw.txt", "repo/unix.txt", "repo/data.bin"}, {}, "repo/unix.txt\n"},
        {{"-l", "--binary-files=check", "repo/raw.txt"}, {}, "repo/raw.txt\n"},
        {{"-l", "--label=repo/unix.txt", "-"}, crlf, "repo/unix.txt\n"},
        {{"-l", "--label=repo/dos.txt", "-"}, crlf, ""},
        {{"-l", "--label=repo/raw.txt", "-"}, lf, ""},
    };
    for (const auto& one : cases) {
        const RunResult run = runInRepository(one.args, one.input);
        EXPECT_EQ(run.out, one.out) << testing::PrintToString(one.args);
        EXPECT_EQ(run.err, "") << testing::PrintToString(one.args);
    }
}

TEST(GitAttributes, FixNeverRewritesAFileBinaryByAttribute) {
    SKIP_UNDER_WINE("no git.exe: EachAttributeGivesItsFileItsRule shows what happens");
    const RunResult run = runInRepository({"-q", "-r", "--fix=crlf", "repo"});
    EXPECT_EQ(run.files.at("repo/raw.txt"), lf);
    EXPECT_EQ(run.files.at("repo/data.bin"), lf);
    EXPECT_EQ(run.files.at("repo/plain.txt"), crlf);
    EXPECT_EQ(run.files.at("repo/unix.txt"), crlf);  // eol=lf: fine under --fix=crlf's own eol
    EXPECT_EQ(run.exitStatus, 1);
}

// Without git, or outside any work tree, the files are checked without attributes, and -v says
// so once for the run.
TEST(GitAttributes, NoGitOrNoWorkTreeIsSaidOnce) {
    SKIP_UNDER_WINE("PATH is Wine's own there; EachAttributeGivesItsFileItsRule shows a run without git");
    const RunFolder folder;
    writeFile(folder / "a.txt", lf);
    writeFile(folder / "b.txt", crlf);
    RunRequest request;
    request.program = crlscanPath();
    request.folder = folder.path;
    request.args = {"-v", "a.txt", "b.txt"};
    request.wrapper = isolatedGit(folder.path);
    RunResult run = runProgram(request);
    EXPECT_EQ(run.out, "a.txt:1:2: error: byte 10 (lf) not allowed\n");
    EXPECT_EQ(run.err, "crlscan: some files are in no git work tree: checked without git attributes\n");
    request.wrapper.push_back("PATH=" + folder.path + "/nowhere");
    run = runProgram(request);
    EXPECT_EQ(run.out, "a.txt:1:2: error: byte 10 (lf) not allowed\n");
    EXPECT_EQ(run.err, gitNotFound);
    request.args = {"a.txt"};
    EXPECT_EQ(runProgram(request).err, "");
}

// Root checking another user's checkout: git refuses it, and crlscan says so with the way out
// rather than check without the repository's rules.
TEST(GitAttributes, AnotherUsersCheckoutIsTroubleForRoot) {
    SKIP_UNDER_WINE(notUnderWine::otherUser);
    if (geteuid() != 0) GTEST_SKIP() << "git trusts a checkout its own user owns; CI runs this as root";
    const RunFolder folder;
    git(folder.path, "init -q repo");
    writeFile(folder / "repo/a.txt", lf);
    writeFile(folder / "repo/.gitattributes", "*.txt eol=lf\n");
    ASSERT_EQ(std::system(("chown -R nobody '" + folder.path + "/repo'").c_str()), 0);
    RunRequest request;
    request.program = crlscanPath();
    request.folder = folder.path;
    request.args = {"repo/a.txt", "repo/.gitattributes"};
    request.wrapper = isolatedGit(folder.path);
    RunResult run = runProgram(request);
    const std::string refusal = "git: fatal: detected dubious ownership in repository at '" + folder.path +
                                "/repo'; to read its attributes, trust the repository with git's "
                                "safe.directory, or check without them with --no-git-attributes\n";
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "crlscan: repo/a.txt: " + refusal + "crlscan: repo/.gitattributes: " + refusal);
    EXPECT_EQ(run.exitStatus, 2);
    request.args.insert(request.args.begin(), "--no-git-attributes");
    run = runProgram(request);
    EXPECT_EQ(run.out,
              "repo/a.txt:1:2: error: byte 10 (lf) not allowed\n"
              "repo/.gitattributes:1:13: error: byte 10 (lf) not allowed\n");
    EXPECT_EQ(run.exitStatus, 1);
    request.args.erase(request.args.begin());
    for (const char* trust :
         {"GIT_CONFIG_COUNT=1", "GIT_CONFIG_KEY_0=safe.directory", "GIT_CONFIG_VALUE_0=*"}) {
        request.wrapper.emplace_back(trust);
    }
    run = runProgram(request);
    EXPECT_EQ(run.out, "repo/.gitattributes:1:13: error: byte 10 (lf) not allowed\n");
    EXPECT_EQ(run.exitStatus, 1);
}

// git ls-files lists a link as a blob, a submodule as a folder, and a deleted file it still
// tracks: each is taken as -r takes what it meets, and --exclude-dir applies to the folders on
// the way. A link named on the command line is still followed.
TEST(GitAttributes, ListedNamesAreTakenAsTheWalkTakesThem) {
    const RunFolder folder;
    writeFile(folder / "a.txt", lf);
    writeFile(folder / "module/x.txt", lf);
    writeFile(folder / "vendor/v.txt", lf);
    writeFile(folder / "deep/vendor/w.txt", lf);
    const std::string list = std::string("a.txt\0module\0gone.txt\0vendor/v.txt\0deep/vendor/w.txt\0", 53);
    RunRequest request;
    request.program = crlscanPath();
    request.folder = folder.path;
    request.args = {"-v", "--exclude-dir=vendor", "--files0-from=-"};
    request.input = list;
    RunResult run = runProgram(request);
    EXPECT_EQ(run.out, "a.txt:1:2: error: byte 10 (lf) not allowed\n");
    EXPECT_EQ(run.err,
              "crlscan: module: submodule\n"
              "crlscan: gone.txt: deleted\n" +
                  noGitAttributesLine());
    EXPECT_EQ(run.exitStatus, 1);
    request.args = {"--files0-from=-"};
    run = runProgram(request);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 1);
    if (runsUnderEmulator()) return;  // notUnderWine::symbolicLinks
    fs::create_symlink("a.txt", folder / "link");
    fs::create_symlink("nowhere", folder / "dangling");
    fs::create_symlink("module", folder / "folderlink");
    request.args = {"-c", "--files0-from=-"};
    request.input = std::string("link\0dangling\0folderlink\0", 25);
    run = runProgram(request);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
    request.args = {"-c", "link"};
    EXPECT_EQ(runProgram(request).out, "1\n");
}

}  // namespace

namespace {

// Many workers ask one check-attr at once, several names in flight: each file gets its own
// answer, whatever the number of jobs, and the pipes never stall.
TEST(GitAttributes, ManyAskersAtOnceEachGetTheirOwnAnswer) {
    SKIP_UNDER_WINE("no git.exe: EachAttributeGivesItsFileItsRule shows what happens");
    const RunFolder folder;
    git(folder.path, "init -q repo");
    writeFile(folder / "repo/.gitattributes", "*.lf eol=lf\n*.bin binary\n.gitattributes eol=lf\n");
    constexpr int files = 1500;
    constexpr int folders = 7;
    const char* const kinds[] = {".lf", ".bin", ".crlf"};
    const auto path = [&](int at) {
        // Zero-padded, so that the walk's byte order is the order of the numbers.
        return "repo/d" + std::to_string(at % folders) + "/" + std::to_string(10000 + at).substr(1) +
               kinds[at % 3];
    };
    // Every file is CR LF: faulty under eol=lf alone.
    for (int at = 0; at < files; ++at) writeFile(folder / path(at), crlf);
    std::string expected;
    for (int first = 0; first < folders; ++first) {
        for (int at = first; at < files; at += folders) {
            if (at % 3 == 0) expected += path(at) + "\n";
        }
    }
    RunRequest request;
    request.program = crlscanPath();
    request.folder = folder.path;
    request.wrapper = isolatedGit(folder.path);
    for (const char* jobs : {"-j1", "-j16"}) {
        request.args = {jobs, "-l", "-r", "repo"};
        const RunResult run = runProgram(request);
        EXPECT_TRUE(run.out == expected) << jobs << ": " << run.out.substr(0, 200);
        EXPECT_EQ(run.err, "") << jobs;
        EXPECT_EQ(run.exitStatus, 1) << jobs;
    }
}

// The README's recipe, `git ls-files -z | crlscan --files0-from=-`, on a repository that
// tracks a link to a file, one to a folder, a dangling one, a submodule and a file deleted
// since its commit: only the files are checked, and nothing is trouble.
TEST(GitAttributes, WhatGitListsIsCheckedAsTheWalkWouldCheckIt) {
    SKIP_UNDER_WINE(notUnderWine::symbolicLinks);
    const RunFolder folder;
    git(folder.path, "init -q inner");
    writeFile(folder / "inner/x.txt", lf);
    git(folder / "inner", "add x.txt");
    git(folder / "inner", "commit -q -m inner");
    git(folder.path, "init -q repo");
    const std::string repo = folder / "repo";
    writeFile(repo + "/a.txt", crlf);
    writeFile(repo + "/gone.txt", crlf);
    writeFile(repo + "/d/d.txt", crlf);
    fs::create_symlink("a.txt", repo + "/link");
    fs::create_symlink("d", repo + "/dirlink");
    fs::create_symlink("nowhere", repo + "/dangling");
    git(repo, "-c protocol.file.allow=always submodule add -q ../inner inner");
    git(repo, "add .");
    git(repo, "commit -q -m repo");
    fs::remove(repo + "/gone.txt");
    RunRequest request;
    request.program = crlscanPath();
    request.folder = repo;
    request.wrapper = isolatedGit(folder.path);
    // .gitmodules is git's own, LF and tabs.
    request.args = {"-v", "--exclude=.gitmodules", "--files0-from=-"};
    request.input = gitOutput(repo, "ls-files -z");
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "crlscan: gone.txt: deleted\ncrlscan: inner: submodule\n");
    EXPECT_EQ(run.exitStatus, 0);
}

}  // namespace
