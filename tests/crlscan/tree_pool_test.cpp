// SPDX-License-Identifier: BSD-2-Clause
// crlscan -r on several jobs under a small open-file limit: the workers that list the folders
// themselves hold no more of them open than one job does, and print the same bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/crlscan/crlscan_harness.h"

namespace {

namespace fs = std::filesystem;

// Many folders named one after another, each with a faulty file.
void namedFolders(const std::string& top) {
    std::string list;
    for (int n = 0; n < 300; ++n) {
        const std::string name = "n" + std::to_string(1000 + n);
        writeFile(top + "/" + name + "/f.txt", "a\r\n");
        list += name + '\0';
    }
    writeFile(top + "/list", list);
}

// A chain of `depth` folders d, each holding after d `sibling` (a file, or with a slash an
// empty folder).
void chain(const std::string& top, int depth, const std::string& sibling) {
    int at = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(at, 0);
    for (int level = 0; level < depth; ++level) {
        ASSERT_EQ(mkdirat(at, "d", 0755), 0);
        if (sibling.back() == '/') {
            ASSERT_EQ(mkdirat(at, sibling.substr(0, sibling.size() - 1).c_str(), 0755), 0);
        } else {
            const int file = openat(at, sibling.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(file, 0);
            // Enough faults that the output waiting for the way back up outgrows what is held.
            const std::string bytes(level % 3 == 0 ? 120 : 0, '\r');
            ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            close(file);
        }
        const int below = openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(at);
        ASSERT_GE(below, 0);
        at = below;
    }
    close(at);
}

// Folders that hold files alone, each file with more output than is written at once, and more
// in all than is held waiting for its turn.
void leavesOfLongOutput(const std::string& top) {
    for (int n = 0; n < 60; ++n) {
        const std::string folder = top + "/l" + std::to_string(100 + n);
        writeFile(folder + "/a.txt", "one\x01\n");
        writeFile(folder + "/b.txt", std::string(n % 7 == 0 ? 3000 : 1500, '\x01'));
        if (n % 3 == 0) writeFile(folder + "/c.txt", "clean\n");
    }
}

struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::vector<std::string> args;
};

// Each case under 64 descriptors, where the tree pool runs three workers, against one job with
// the same limit: neither may need more.
void expectSameAsOneJob(const Case& one) {
    const RunFolder folder;
    one.make(folder.path);
    std::vector<std::string> alone = {"-j1", "--eol=lf", "--no-git-attributes"};
    alone.insert(alone.end(), one.args.begin(), one.args.end());
    const RunResult expected = runInFolder(folder.path, alone, 64);
    EXPECT_EQ(expected.err, "") << one.what;
    for (const char* jobs : {"-j4", "-j16"}) {
        std::vector<std::string> args = alone;
        args[0] = jobs;
        const RunResult got = runInFolder(folder.path, args, 64);
        EXPECT_TRUE(got.out == expected.out) << one.what << ' ' << jobs;
        EXPECT_EQ(got.err.substr(0, 300), "") << one.what << ' ' << jobs;
        EXPECT_EQ(got.exitStatus, expected.exitStatus) << one.what << ' ' << jobs;
    }
}

TEST(TreePool, FoldersNamedOneAfterAnotherAreNotAllOpenAtOnce) {
    std::vector<std::string> operands = {"-r"};
    for (int n = 0; n < 300; ++n) operands.push_back("n" + std::to_string(1000 + n));
    const Case cases[] = {
        {"operands", namedFolders, operands},
        {"a list", namedFolders, {"-r", "--files0-from=list"}},
    };
    for (const Case& one : cases) expectSameAsOneJob(one);
}

// A deep tree whose every level has more to walk after the folder below: one job lets go of
// the outer folders and opens them again; the workers may hold no more than their budget.
TEST(TreePool, ADeepChainWithMoreAfterEachFolderKeepsToTheDescriptorBudget) {
    const Case cases[] = {
        {"an empty folder after each", [](const std::string& top) { chain(top, 200, "e/"); }, {"-r", "."}},
        {"a file after each", [](const std::string& top) { chain(top, 400, "z.txt"); }, {"-r", "."}},
    };
    for (const Case& one : cases) expectSameAsOneJob(one);
}

// A folder with no folder in it is checked by the worker that lists it: its files' output still
// goes out in turn when it must be written before the folder is done, or waits past the bound.
TEST(TreePool, FoldersOfFilesAloneWithLongOutputPrintTheSameBytes) {
    expectSameAsOneJob({"leaves", leavesOfLongOutput, {"-r", "--binary-files=check", "."}});
}

// Folders of folders of files alone, the files' output more than is held waiting in all: while
// the others have work queued, the lister of a folder lists and checks the folders in it too,
// and hands them in with it, in the walk's order, however their output must wait.
TEST(TreePool, FoldersListedWithTheFolderAboveThemPrintTheSameBytes) {
    const RunFolder folder;
    for (int top = 0; top < 30; ++top) {
        for (int leaf = 0; leaf < 20; ++leaf) {
            const std::string at =
                folder.path + "/s" + std::to_string(100 + top) + "/l" + std::to_string(100 + leaf);
            writeFile(at + "/a.txt", "one\x01\n");
            if ((top + leaf) % 5 == 0) writeFile(at + "/b.txt", std::string(2000, '\x01'));
        }
        writeFile(folder.path + "/s" + std::to_string(100 + top) + "/z.txt", "z\x01\n");
    }
    const std::vector<std::string> args = {"-j1", "-r", "--binary-files=check", "--no-git-attributes", "."};
    const RunResult expected = runInFolder(folder.path, args, 0);
    EXPECT_EQ(expected.err, "");
    for (const char* jobs : {"-j4", "-j16"}) {
        std::vector<std::string> many = args;
        many[0] = jobs;
        const RunResult got = runInFolder(folder.path, many, 0);
        EXPECT_TRUE(got.out == expected.out) << jobs;
        EXPECT_EQ(got.err.substr(0, 300), "") << jobs;
        EXPECT_EQ(got.exitStatus, expected.exitStatus) << jobs;
    }
}

}  // namespace
