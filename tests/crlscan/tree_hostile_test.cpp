// SPDX-License-Identifier: BSD-2-Clause
// crlscan -r on several jobs where a folder of files alone is checked by the worker that lists
// it: folders at the edge of one check task, beside folders that hold folders, with output
// written before the folder is done, in every format, print what one job prints.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/crlscan/crlscan_harness.h"

namespace {

// Folders of 1, 63, 64, 65 and 2 files, some holding a folder too; every fifth file has more
// output than is written at once, and the tree more than is held for its turn.
void leavesAtTheEdgeOfATask(const std::string& top) {
    for (int n = 0; n < 20; ++n) {
        const std::string folder = top + "/l" + std::to_string(100 + n);
        const int files[] = {1, 63, 64, 65, 2};
        for (int f = 0; f < files[n % 5]; ++f) {
            const int faults[] = {0, 10, 1800, 200, 5};
            writeFile(folder + "/f" + std::to_string(100 + f),
                      std::string(static_cast<std::size_t>(faults[(n + f) % 5]), '\x01') + "ok\r\n");
        }
        if (n % 7 == 0) writeFile(folder + "/inner/x", std::string(3000, '\x02'));
    }
}

// Names that break lines, in folders of files alone and above them.
void namesWithLineBreaks(const std::string& top) {
    writeFile(top + "/a\nb/c\nd", "\x01\r\n");
    writeFile(top + "/a\nb/e", "x\n");
    writeFile(top + "/f\n", "\x01");
    writeFile(top + "/g/h\n/i", "\r");
}

TEST(TreeHostile, FoldersOfFilesAloneAtTheEdgeOfATaskPrintAsOneJob) {
    struct Case {
        const char* what;
        void (*make)(const std::string&);
        std::vector<std::string> args;
    };
    const std::vector<std::string> common = {"-r", "--binary-files=check", "--no-git-attributes", "."};
    const Case cases[] = {
        {"gnu", leavesAtTheEdgeOfATask, {}},
        {"json", leavesAtTheEdgeOfATask, {"--format=json"}},
        {"sarif", leavesAtTheEdgeOfATask, {"--format=sarif"}},
        {"github and stats", leavesAtTheEdgeOfATask, {"--format=github", "--stats"}},
        {"names broken, -l -Z", namesWithLineBreaks, {"-l", "-Z"}},
        {"names broken, json", namesWithLineBreaks, {"--format=json", "-v"}},
    };
    for (const Case& one : cases) {
        const RunFolder folder;
        one.make(folder.path);
        std::vector<std::string> alone = {"-j1"};
        alone.insert(alone.end(), one.args.begin(), one.args.end());
        alone.insert(alone.end(), common.begin(), common.end());
        const RunResult expected = runInFolder(folder.path, alone, 0);
        for (const char* jobs : {"-j2", "-j4", "-j16"}) {
            std::vector<std::string> args = alone;
            args[0] = jobs;
            // Under 40 descriptors a worker that checks its own folder holds no more than others.
            const RunResult got = runInFolder(folder.path, args, 40);
            EXPECT_TRUE(got.out == expected.out) << one.what << ' ' << jobs;
            EXPECT_EQ(got.err, expected.err) << one.what << ' ' << jobs;
            EXPECT_EQ(got.exitStatus, expected.exitStatus) << one.what << ' ' << jobs;
        }
    }
}

}  // namespace

namespace {

// Folders six deep, each a small file before two folders like it and two folders of one file,
// every folder of files alone with more output than is written at once.
void deepFoldersOfLongOutput(const std::string& at, int depth) {
    writeFile(at + "/a.txt", "a\r\n");
    std::string longOutput;
    for (int line = 0; line < 2000; ++line) longOutput += "a\x01\r\n";
    if (depth == 0) {
        writeFile(at + "/big.txt", longOutput);
        return;
    }
    for (int n = 0; n < 3; ++n) {
        deepFoldersOfLongOutput(at + "/b" + std::to_string(n), depth - 1);
        writeFile(at + "/c" + std::to_string(n) + "/big.txt", longOutput);
    }
}

// A worker whose file waits for its turn does the cursor's folder meanwhile; the files of the
// folders below it are not at their turn, so it must not check them too: when every worker waits
// so, none is left for the files before them.
TEST(TreeHostile, FoldersListedWhileAFileWaitsForItsTurnPrintAsOneJob) {
    const RunFolder folder;
    deepFoldersOfLongOutput(folder.path, 6);
    const std::vector<std::string> args = {"-j1", "-r", "--binary-files=check", "--no-git-attributes", "."};
    const RunResult expected = runInFolder(folder.path, args, 0);
    EXPECT_EQ(expected.exitStatus, 1);
    for (const char* jobs : {"-j2", "-j2", "-j2", "-j3"}) {
        std::vector<std::string> many = args;
        many[0] = jobs;
        RunRequest request;
        request.program = crlscanPath();
        request.folder = folder.path;
        request.args = many;
        request.timeoutSeconds = 60;
        const RunResult got = runProgram(request);
        EXPECT_TRUE(got.out == expected.out) << jobs << ": " << got.out.size() << " bytes";
        EXPECT_EQ(got.err, expected.err) << jobs;
        ASSERT_EQ(got.exitStatus, expected.exitStatus) << jobs;
    }
}

}  // namespace

namespace {

// Folders that cannot be opened (no access at all) or listed (search but no read), beside a
// folder whose files cannot be opened and a file that cannot be read: each is named as one job
// names it. Run as nobody, since root may open them all.
TEST(TreeHostile, FoldersThatCannotBeListedAreNamedAsByOneJob) {
    const RunFolder folder;
    ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);
    for (const char* name : {"a/f1", "a/f2", "a/b/g", "c/d/h", "c/i", "e/k", "m/n/o/p"})
        writeFile(folder / name, "x\x01\r\n");
    const struct {
        const char* name;
        mode_t mode;
    } denied[] = {{"a/f2", 0}, {"a/b", 0644}, {"c/d", 0}, {"e", 0311}, {"m/n/o", 0}};
    for (const auto& one : denied) ASSERT_EQ(chmod((folder / one.name).c_str(), one.mode), 0);
    std::vector<std::string> wrapper;
    if (geteuid() == 0)
        wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    RunRequest request;
    request.program = crlscanPath();
    request.folder = folder.path;
    request.wrapper = wrapper;
    request.args = {"-j1", "-r", "--no-git-attributes", "."};
    const RunResult expected = runProgram(request);
    EXPECT_NE(expected.err.find("crlscan: ./c/d: Permission denied\n"), std::string::npos) << expected.err;
    EXPECT_NE(expected.err.find("crlscan: ./m/n/o: Permission denied\n"), std::string::npos) << expected.err;
    for (const char* jobs : {"-j2", "-j4", "-j16"}) {
        request.args[0] = jobs;
        const RunResult got = runProgram(request);
        EXPECT_EQ(got.out, expected.out) << jobs;
        EXPECT_EQ(got.err, expected.err) << jobs;
        EXPECT_EQ(got.exitStatus, expected.exitStatus) << jobs;
    }
    for (const auto& one : denied) chmod((folder / one.name).c_str(), 0755);
}

}  // namespace
