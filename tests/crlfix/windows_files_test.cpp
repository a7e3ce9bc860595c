// SPDX-License-Identifier: BSD-2-Clause
// crlfix.exe's files under Wine: another Windows program holding the copy or the input, and
// file identity where the system's volume numbers do not tell drives apart. Built only into the
// test build that runs the Windows programs.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

// Another Windows program (the probe) holding `name` open for reading, shared for reading only,
// from start() until release().
struct Holder {
    std::thread run;
    std::thread opener;
    RunResult result;
    std::atomic<int> release_{-1};
    std::string until;

    // True once the probe holds the file: it opens the FIFO only after that. The FIFO's writer
    // is there first, so the probe's read waits for its end.
    bool start(const std::string& folder, const std::string& name) {
        until = folder + "/until.fifo";
        if (mkfifo(until.c_str(), 0600) != 0) return false;
        opener = std::thread([this] { release_ = open(until.c_str(), O_WRONLY | O_CLOEXEC); });
        run = std::thread([this, folder, name] {
            result =
                runProgram({.args = {"hold", name, "until.fifo"}, .folder = folder, .program = probePath()});
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (release_ < 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return release_ >= 0;
    }
    void release() {
        if (opener.joinable()) {
            // A probe that never came leaves the writer waiting in its open: let it through.
            const int unblock = release_ < 0 ? open(until.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            opener.join();
            if (unblock >= 0) close(unblock);
        }
        if (release_ >= 0) close(release_);
        release_ = -1;
        if (run.joinable()) run.join();
    }
    ~Holder() { release(); }
};

TEST(WindowsFiles, ACopyAnotherProgramHoldsForReadingRefusesItsFirstWrite) {
    // The copy opens for reading only; its first write is refused as a read-only file's is,
    // whatever the system would answer to a cut on that handle.
    const std::string folder = makeRunFolder();
    std::ofstream(folder + "/in.txt", std::ios::binary) << "new";
    std::ofstream(folder + "/FIXED.TXT", std::ios::binary) << "old";
    Holder holder;
    ASSERT_TRUE(holder.start(folder, "FIXED.TXT")) << holder.result.out << holder.result.err;
    const RunResult r = runProgram({.args = {"in.txt", "/f"}, .folder = folder});
    holder.release();
    const std::string copy = readFile(folder + "/FIXED.TXT");
    fs::remove_all(folder);
    EXPECT_EQ(holder.result.out, "released\r\n");
    EXPECT_EQ(r.out, announcement("in.txt") + crlf + crlf);
    EXPECT_EQ(r.err, failureReport("6421", "WRITE", "FIXED.TXT", "file read-only or locked against writing"));
    EXPECT_EQ(copy, "old");
    EXPECT_EQ(r.exitStatus, 1);
}

TEST(WindowsFiles, AnAliasOfTheInputIsRefusedBeforeAnyOpenWithWriteAccess) {
    // FIXED.TXT a hard link of the input, which another program holds shared for reading only:
    // the identity comes from a handle with attribute access, which that share mode lets through,
    // and nothing opens the input's other name with write access.
    const std::string folder = makeRunFolder();
    std::ofstream(folder + "/in.txt", std::ios::binary) << "a\rb\x01";
    fs::create_hard_link(folder + "/in.txt", folder + "/FIXED.TXT");
    Holder holder;
    ASSERT_TRUE(holder.start(folder, "in.txt")) << holder.result.out << holder.result.err;
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    inotify_add_watch(watch, folder.c_str(), IN_MODIFY | IN_CLOSE);
    const RunResult r = runProgram({.args = {"in.txt", "/f"}, .folder = folder});
    const std::map<std::string, std::uint32_t> events = eventsByName(watch);
    close(watch);
    holder.release();
    const std::string input = readFile(folder + "/in.txt");
    fs::remove_all(folder);
    EXPECT_EQ(r.out, announcement("in.txt") + crlf + crlf + cannotOpen);
    EXPECT_EQ(input, "a\rb\x01");
    for (const auto& [name, mask] : events) {
        EXPECT_EQ(mask & (IN_MODIFY | IN_CLOSE_WRITE), 0u) << name << " opened for writing";
    }
    EXPECT_EQ(r.exitStatus, 0);
}

// Wine gives a mount without a drive letter volume serial 0, so the first files of two fresh
// tmpfs mounts carry the same identity. A copy the run has just created is never compared.
TEST(WindowsFiles, ACopyJustCreatedIsNeverTakenForTheInput) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting the two tmpfs folders needs root; this runs as uid " << geteuid();
    const std::string folder = makeRunFolder();
    for (const char* part : {"tA", "tB"}) {
        const std::string at = folder + "/" + part;
        fs::create_directory(at);
        if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") != 0) {
            const std::string why = std::strerror(errno);
            umount2((folder + "/tA").c_str(), MNT_DETACH);
            fs::remove_all(folder);
            GTEST_SKIP() << "cannot mount a tmpfs: " << why;
        }
    }
    std::ofstream(folder + "/tB/x.txt", std::ios::binary) << "x\x01y";
    struct stat input {};
    stat((folder + "/tB/x.txt").c_str(), &input);
    const RunResult r = runProgram({.args = {"..\\tB\\x.txt", "/f"}, .folder = folder + "/tA"});
    struct stat copy {};
    const bool created = stat((folder + "/tA/FIXED.TXT").c_str(), &copy) == 0;
    const std::string bytes = readFile(folder + "/tA/FIXED.TXT");
    for (const char* part : {"tA", "tB"}) umount2((folder + "/" + part).c_str(), MNT_DETACH);
    fs::remove_all(folder);
    ASSERT_TRUE(created) << r.out;
    // The case only shows where the two files share an inode number; say so when they do not.
    if (copy.st_ino != input.st_ino)
        std::printf("inode numbers differ (%ju, %ju)\n", static_cast<std::uintmax_t>(copy.st_ino),
                    static_cast<std::uintmax_t>(input.st_ino));
    EXPECT_EQ(r.out, announcement("..\\tB\\x.txt") + crlf + crlf + "Char(  1) at position         2" + crlf +
                         normalEnd);
    EXPECT_EQ(bytes, "xy");
    EXPECT_EQ(r.exitStatus, 0);
}

}  // namespace
