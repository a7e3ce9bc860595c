// SPDX-License-Identifier: BSD-2-Clause
// crlscan -r over a tree of thousands of folders prints the same bytes for any job count and
// under a small open-file limit; the default job count follows the processors this process
// may use and a cgroup's CPU quota.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "crlscan/system/processors.h"
#include "tests/crlscan/crlscan_harness.h"

namespace {

namespace fs = std::filesystem;

// `branches` chains of `depth` folders named d under t/, with a file on every third level
// (every fifth of them faulty under --eol=lf), and one wide folder of small files among which a
// few have thousands of faults: their output outgrows what a file keeps before its turn. Names
// are of [0-9a-z.] alone, so the walk's order is the byte order of the whole paths.
struct Tree {
    std::vector<std::string> faulty;  // in the walk's order
};

Tree makeTree(const std::string& top, int branches, int depth) {
    Tree tree;
    for (int branch = 0; branch < branches; ++branch) {
        std::string path = top + "/t/b" + std::to_string(100 + branch);
        for (int level = 0; level < depth; ++level) {
            path += "/d";
            fs::create_directories(path);
            if (level % 3 != 0) continue;
            const bool bad = (branch + level) % 5 == 0;
            writeFile(path + "/f.txt", bad ? "x\r\n" : "x\n");
            if (bad) tree.faulty.push_back(fs::relative(path + "/f.txt", top).string());
        }
    }
    fs::create_directories(top + "/t/wide");
    for (int n = 0; n < 300; ++n) {
        const std::string name = "t/wide/n" + std::to_string(1000 + n) + ".txt";
        std::string bytes = "y\n";
        if (n % 50 == 7) {
            bytes.clear();
            for (int line = 0; line < 20000; ++line) bytes += "a\r\n";
        }
        writeFile(top + "/" + name, bytes);
        if (n % 50 == 7) tree.faulty.push_back(name);
    }
    std::sort(tree.faulty.begin(), tree.faulty.end());
    return tree;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) joined += line + '\n';
    return joined;
}

RunResult runIn(const std::string& folder, std::vector<std::string> args, int openFiles) {
    RunRequest request;
    request.program = crlscanPath();
    request.folder = folder;
    request.args = std::move(args);
    // The limit set by util-linux's prlimit, as a caller would; the count includes the three
    // standard streams.
    if (openFiles != 0) request.wrapper = {"/usr/bin/prlimit", "--nofile=" + std::to_string(openFiles), "--"};
    request.timeoutSeconds = 300;
    return runProgram(request);
}

TEST(WalkPool, ADeepAndWideTreePrintsTheSameBytesForAnyJobCount) {
    // Under Wine a smaller tree: its file system is slow, and its limits are not POSIX's.
    const bool emulated = runsUnderEmulator();
    const RunFolder folder;
    const Tree tree = emulated ? makeTree(folder.path, 6, 30) : makeTree(folder.path, 60, 100);
    const std::string listed = joinedLines(tree.faulty);
    const struct {
        std::vector<std::string> jobs;
        int openFiles;  // 0: as the test runs
    } cases[] = {
        {{"-j1"}, 0}, {{"-j2"}, 0},   {{"-j3"}, 0},   {{"-j8"}, 0},   {{"-j16"}, 0},
        {{}, 0},      {{"-j2"}, 256}, {{"-j3"}, 200}, {{"-j4"}, 128}, {{"-j16"}, 256},
    };
    std::string fullOut;
    for (const auto& one : cases) {
        if (emulated && one.openFiles != 0) continue;
        std::vector<std::string> args = one.jobs;
        args.insert(args.end(), {"-r", "-l", "--eol=lf", "t"});
        const RunResult list = runIn(folder.path, args, one.openFiles);
        EXPECT_TRUE(list.out == listed) << ::testing::PrintToString(args) << one.openFiles << "\n"
                                        << list.out.substr(0, 300);
        EXPECT_EQ(list.err, "") << ::testing::PrintToString(args) << one.openFiles;
        EXPECT_EQ(list.exitStatus, 1);
        // Every fault, in the order of the files and of their lines.
        args = one.jobs;
        args.insert(args.end(), {"-r", "--each-line-end", "--eol=lf", "t"});
        const RunResult full = runIn(folder.path, args, one.openFiles);
        if (fullOut.empty()) fullOut = full.out;
        EXPECT_GT(full.out.size(), 1000000U);
        EXPECT_TRUE(full.out == fullOut) << ::testing::PrintToString(args) << one.openFiles;
        EXPECT_EQ(full.err, "") << ::testing::PrintToString(args) << one.openFiles;
        EXPECT_EQ(full.exitStatus, 1);
    }
}

TEST(WalkPool, ACgroupQuotaGivesItsProcessorsRoundedUp) {
    const struct {
        std::string_view line;
        unsigned processors;
    } cases[] = {
        {"max 100000", 0},      {"200000 100000", 2},
        {"150000 100000", 2},   {"50000 100000", 1},
        {"100000 100000", 1},   {"1000 1000", 1},
        {"100000 0", 0},        {"0 100000", 0},
        {"200000", 0},          {"", 0},
        {"-1 100000", 0},       {"12x 100000", 0},
        {"400000 100000\n", 4},
    };
    for (const auto& one : cases)
        EXPECT_EQ(crlscan::processorsInQuota(one.line), one.processors) << '"' << one.line << '"';
}

TEST(WalkPool, TheDefaultJobCountIsTheProcessorsThisProcessMayUse) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const unsigned allowed = crlscan::processorCount();
    EXPECT_GE(allowed, 1U);
    EXPECT_LE(allowed, static_cast<unsigned>(CPU_COUNT(&all)));
    // This thread pinned to the first processor it may use.
    cpu_set_t one;
    CPU_ZERO(&one);
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &all)) continue;
        CPU_SET(cpu, &one);
        break;
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned pinned = crlscan::processorCount();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(pinned, 1U);
}

}  // namespace
