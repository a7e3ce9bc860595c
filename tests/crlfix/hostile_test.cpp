// SPDX-License-Identifier: BSD-2-Clause
// What a caller can leave behind: closed descriptors, a FIFO or a read-only file named
// FIXED.TXT, a second run in the same folder. None of it may cost a byte of the input or of an
// old copy.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

const std::string oldCopy = "old contents\r\n";
const std::string diskFull = failureReport("6422", "WRITE", "FIXED.TXT", "no space left on device");
const std::string writeDenied = "file read-only or locked against writing";

TEST(HostileCallers, ClosedStandardDescriptorsNeverLeadIntoAFile) {
    SKIP_UNDER_WINE(notUnderWine::closedDescriptors);
    const std::string input = crlfLines(3000, 'a');
    const auto fullCopy = [](const std::string& dir) { fs::create_symlink("/dev/full", dir + "/FIXED.TXT"); };
    struct Case {
        std::vector<int> closed;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{0}, announcement("big.txt") + crlf + crlf, diskFull},
        // Standard output closed refuses the first record.
        {{1}, "", failureReport("6421", "WRITE", "CON", writeDenied)},
        // The report has nowhere to go, and must not go into the input opened in its place.
        {{2}, announcement("big.txt") + crlf + crlf, ""},
        {{0, 1, 2}, "", ""},
    };
    for (const Case& c : cases) {
        const std::string which = ::testing::PrintToString(c.closed);
        const RunResult r = runProgram({.args = {"big.txt", "/f"},
                                        .files = {{"big.txt", input}},
                                        .prepare = fullCopy,
                                        .closedDescriptors = c.closed});
        EXPECT_EQ(r.files.at("big.txt"), input) << which;
        EXPECT_EQ(r.out, c.out) << which;
        EXPECT_EQ(r.err, c.err) << which;
        EXPECT_EQ(r.exitStatus, 1) << which;
    }
}

const char* const auxiliaryNames[] = {"com1", "LINE", "prn", "Lpt1.txt"};

std::string unitOf(const std::string& name) {
    return name.substr(0, name.find('.'));
}

TEST(HostileCallers, AuxiliaryAndPrinterHandlesStayTheCallers) {
    const std::string input = "x\ty\r\n";
    for (const char* name : auxiliaryNames) {
        // Descriptors 3 and 4 closed, as a shell leaves them: the device refuses to be read, and
        // FIXED.TXT, opened above them, is never read or cut in its place.
        const RunResult closed =
            runProgram({.args = {name, "/f"}, .files = {{"in.txt", input}, {"FIXED.TXT", oldCopy}}});
        EXPECT_EQ(closed.err,
                  failureReport("6500", "READ", unitOf(name), "file not open for reading or file locked"))
            << name;
        EXPECT_EQ(closed.files.at("FIXED.TXT"), oldCopy) << name;
        EXPECT_EQ(closed.exitStatus, 1) << name;
    }
}

// Open there, the device reads what the caller gave it.
TEST(HostileCallers, AuxiliaryAndPrinterHandlesReadWhatTheCallerGave) {
    SKIP_UNDER_WINE(notUnderWine::auxiliaryHandles);
    const std::string input = "x\ty\r\n";
    for (const char* name : auxiliaryNames) {
        const std::string unit = unitOf(name);
        const int handle = (unit == "com1" || unit == "LINE") ? 3 : 4;
        const RunResult given = runProgram({.args = {name, "/f"},
                                            .files = {{"in.txt", input}, {"FIXED.TXT", oldCopy}},
                                            .readDescriptors = {{handle, "in.txt"}}});
        EXPECT_EQ(given.out,
                  announcement(name) + crlf + crlf + "Char(  9) at position         2" + crlf + normalEnd)
            << name;
        EXPECT_EQ(given.files.at("FIXED.TXT"), "xy\r\n") << name;
        EXPECT_EQ(given.files.at("in.txt"), input) << name;
    }
}

TEST(HostileCallers, AFifoNamedFixedTxtPassesTheWholeCopyToItsReader) {
    const std::string input = crlfLines(5000, 'f') + "end\x01";
    int reader = -1;
    std::string received;
    std::thread drain;
    const RunResult r = runProgram({.args = {"in.txt", "/f"},
                                    .files = {{"in.txt", input}},
                                    .prepare =
                                        [&](const std::string& dir) {
                                            ASSERT_EQ(mkfifo((dir + "/FIXED.TXT").c_str(), 0600), 0);
                                            // A reader waiting for the copy, as `cat FIXED.TXT &` would.
                                            reader =
                                                open((dir + "/FIXED.TXT").c_str(), O_RDONLY | O_NONBLOCK);
                                            ASSERT_GE(reader, 0);
                                            // Before its writer comes a FIFO reads as ended: wait
                                            // for the bytes, then read to the end.
                                            drain = std::thread([&] {
                                                pollfd ready{reader, POLLIN, 0};
                                                char chunk[4096];
                                                while (poll(&ready, 1, 10000) > 0) {
                                                    const ssize_t got = read(reader, chunk, sizeof chunk);
                                                    if (got == 0) break;
                                                    if (got > 0)
                                                        received.append(chunk, static_cast<std::size_t>(got));
                                                }
                                            });
                                        },
                                    .timeoutSeconds = 10});
    if (drain.joinable()) drain.join();
    close(reader);
    EXPECT_EQ(received, input.substr(0, input.size() - 1));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
}

TEST(HostileCallers, TheInputIsNeverOpenedForWriting) {
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const RunResult r = runProgram(
        {.args = {"in.txt", "/f"}, .files = {{"in.txt", "a\rb"}}, .prepare = [watch](const std::string& dir) {
             inotify_add_watch(watch, dir.c_str(), IN_MODIFY | IN_CLOSE);
         }});
    EXPECT_EQ(r.exitStatus, 0);
    std::map<std::string, std::uint32_t> events = eventsByName(watch);
    close(watch);
    EXPECT_EQ(events["in.txt"], IN_CLOSE_NOWRITE);
    EXPECT_EQ(events["FIXED.TXT"] & IN_CLOSE_WRITE, IN_CLOSE_WRITE);  // the watch did see writes
}

TEST(HostileCallers, AnAliasOfTheInputIsNeverOpenedForWriting) {
    // The alias is refused before any open that could write it, so a file watcher sees no write.
    const std::string input = "a\rb\x01";
    const std::function<void(const std::string&)> aliases[] = {
        [](const std::string& dir) { fs::create_hard_link(dir + "/in.txt", dir + "/FIXED.TXT"); },
        [](const std::string& dir) { fs::create_symlink("in.txt", dir + "/FIXED.TXT"); },
    };
    for (const auto& alias : aliases) {
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        const RunResult r = runProgram(
            {.args = {"in.txt", "/f"}, .files = {{"in.txt", input}}, .prepare = [&](const std::string& dir) {
                 alias(dir);
                 inotify_add_watch(watch, dir.c_str(), IN_MODIFY | IN_CLOSE);
             }});
        std::map<std::string, std::uint32_t> events = eventsByName(watch);
        close(watch);
        EXPECT_EQ(r.out, announcement("in.txt") + crlf + crlf + cannotOpen);
        EXPECT_EQ(r.files.at("in.txt"), input);
        for (const auto& [name, mask] : events) {
            EXPECT_EQ(mask & (IN_MODIFY | IN_CLOSE_WRITE), 0u) << name << " opened for writing";
        }
    }
}

TEST(HostileCallers, NoFreeDescriptorLeavesNoFileBehind) {
    SKIP_UNDER_WINE("a descriptor limit of 6 leaves Wine itself too few");
    // Descriptors 0-2 and the input's 5: none is left at 5 or above for FIXED.TXT.
    const RunResult r = runProgram({.args = {"in.txt", "/f"},
                                    .files = {{"in.txt", "abc\r\n"}},
                                    .wrapper = {"/usr/bin/prlimit", "--nofile=6", "--"}});
    EXPECT_EQ(r.out, announcement("in.txt") + crlf + crlf + cannotOpen);
    EXPECT_EQ(r.files.size(), 1u) << "a file was left behind";
    EXPECT_EQ(r.exitStatus, 0);
}

RunResult withReadOnlyCopy(bool unprivileged) {
    return runProgram({.args = {"in.txt", "/f"},
                       .files = {{"in.txt", "new"}, {"FIXED.TXT", oldCopy}},
                       .prepare = withMode({"FIXED.TXT"}, 0444),
                       .unprivileged = unprivileged});
}

TEST(HostileCallers, AReadOnlyCopyIsKeptForEveryUser) {
    // A copy the run creates has ordinary attributes, whatever mode the umask gives it.
    const mode_t saved = umask(0222);
    const RunResult created = runProgram({.args = {"in.txt", "/f"}, .files = {{"in.txt", "new"}}});
    umask(saved);
    EXPECT_EQ(created.files.at("FIXED.TXT"), "new");
    EXPECT_EQ(created.exitStatus, 0) << created.err;

    // An existing read-only one opens and refuses the first write, for root as for anyone.
    for (const bool unprivileged : {false, true}) {
        if (unprivileged) SKIP_UNDER_WINE(notUnderWine::otherUser);
        const RunResult r = withReadOnlyCopy(unprivileged);
        EXPECT_EQ(r.out, announcement("in.txt") + crlf + crlf) << unprivileged;
        EXPECT_EQ(r.err, failureReport("6421", "WRITE", "FIXED.TXT", writeDenied)) << unprivileged;
        EXPECT_EQ(r.files.at("FIXED.TXT"), oldCopy) << unprivileged;
        EXPECT_EQ(r.exitStatus, 1) << unprivileged;
    }
}

TEST(HostileCallers, ACopyHeldByAnotherRunIsNotOpened) {
    SKIP_UNDER_WINE(notUnderWine::flock);
    int holder = -1;
    const RunResult r = runProgram({.args = {"in.txt", "/f"},
                                    .files = {{"in.txt", "new"}, {"FIXED.TXT", oldCopy}},
                                    .prepare = [&holder](const std::string& dir) {
                                        holder = open((dir + "/FIXED.TXT").c_str(), O_RDONLY | O_CLOEXEC);
                                        flock(holder, LOCK_EX);
                                    }});
    close(holder);
    EXPECT_EQ(r.out, announcement("in.txt") + crlf + crlf + cannotOpen);
    EXPECT_EQ(r.files.at("FIXED.TXT"), oldCopy);
    EXPECT_EQ(r.exitStatus, 0);
}

TEST(HostileCallers, TwoRunsAtOnceLeaveOneWholeCopy) {
    // The first run reads a FIFO that the test holds open. Once its first block has reached
    // FIXED.TXT it holds the copy, and it waits there for the rest of its input while the second
    // run starts, in the same folder.
    const std::string first = crlfLines(3000, 'a');
    const std::string rest = crlfLines(3000, 'A');
    const RunFolder scoped;
    const std::string& folder = scoped.path;
    std::ofstream(folder + "/b.txt", std::ios::binary) << crlfLines(3000, 'b');
    std::ofstream(folder + "/FIXED.TXT", std::ios::binary) << oldCopy;  // from a run before
    ASSERT_EQ(mkfifo((folder + "/a.fifo").c_str(), 0600), 0);
    // Held open for writing before the run starts, so that its open finds a writer at once,
    // however it opens the FIFO (Wine's does not wait for one); reading and writing, so that this
    // open does not wait for the run either.
    const int feed = open((folder + "/a.fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    RunResult holder;
    std::thread firstRun([&] { holder = runProgram({.args = {"a.fifo", "/f"}, .folder = folder}); });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool holding = false;
    if (write(feed, first.data(), first.size()) == static_cast<ssize_t>(first.size())) {
        while (!holding && std::chrono::steady_clock::now() < deadline) {
            holding = readFile(folder + "/FIXED.TXT").starts_with(first.substr(0, 1024));
            if (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    RunResult second;
    if (holding) second = runProgram({.args = {"b.txt", "/f"}, .folder = folder});
    (void)!write(feed, rest.data(), rest.size());
    close(feed);
    firstRun.join();
    const std::string copy = readFile(folder + "/FIXED.TXT");

    ASSERT_TRUE(holding) << "the first run never wrote its first block: " << holder.out << holder.err;
    // Both runs' whole output when the second is not refused, so that a failure shows which
    // run met what.
    EXPECT_EQ(second.out, announcement("b.txt") + crlf + crlf + cannotOpen)
        << second.err << "the first run: " << holder.out << holder.err;
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    EXPECT_EQ(holder.out, announcement("a.fifo") + crlf + crlf + normalEnd);
    EXPECT_EQ(holder.exitStatus, 0) << holder.err;
    EXPECT_EQ(copy, first + rest);
}

TEST(Harness, AChildThatCannotStartFailsWithItsCause) {
    try {
        runProgram({.program = "/nonexistent/crlfix"});
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("exec: No such file or directory"), std::string::npos)
            << e.what();
    }
}

}  // namespace
