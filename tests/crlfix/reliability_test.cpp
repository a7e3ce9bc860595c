// SPDX-License-Identifier: BSD-2-Clause
// What a user meets outside the sunny path: a reader that goes away, inputs that are not
// plain files, standard input closed or at its end, and memory that stays flat.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <thread>

#include "tests/harness/harness.h"

namespace {

// Feeds a FIFO in two parts, with a pause between them that lets the test act.
std::function<void(const std::string&)> feedInTwoParts(std::thread& feeder, std::string first,
                                                       std::string second) {
    return [&feeder, first, second](const std::string& dir) {
        const std::string fifo = dir + "/in.fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        feeder = std::thread([fifo, first, second] {
            const int fd = open(fifo.c_str(), O_WRONLY);
            if (write(fd, first.data(), first.size()) < 0) return;
            std::this_thread::sleep_for(std::chrono::seconds(2));
            (void)write(fd, second.data(), second.size());
            close(fd);
        });
    };
}

TEST(Reliability, AReaderThatLeavesEndsTheRunWithAReportAndTheCopyWrittenOut) {
    const std::string first = std::string(1999, 'a') + "\x01";
    const std::string second = std::string(500, 'b') + "\x02" + std::string(10, 'c');
    std::thread feeder;
    const RunResult r = runProgram({.args = {"in.fifo", "/f"},
                                    .prepare = feedInTwoParts(feeder, first, second),
                                    .stdoutReaderLeavesAfter = "position      2000"});
    feeder.join();
    EXPECT_EQ(r.err, failureReport("6424", "WRITE", "CON", "write refused by the system"));
    EXPECT_EQ(r.exitStatus, 1);  // not killed by SIGPIPE
    EXPECT_EQ(r.files.at("FIXED.TXT"), std::string(1999, 'a') + std::string(500, 'b'));
}

TEST(Reliability, InputsThatAreNotPlainFiles) {
    // /dev/null cannot be named on the command line (a leading / starts an option): typed.
    const RunResult null = runProgram({.input = "/dev/null\n"});
    EXPECT_EQ(null.out, prompt + crlf + announcement("/dev/null") + crlf + crlf + backspaces + crlf);

    std::thread feeder;
    const RunResult fifo =
        runProgram({.args = {"in.fifo"}, .prepare = feedInTwoParts(feeder, "ab\x7f", "\r\n")});
    feeder.join();
    EXPECT_EQ(fifo.out, announcement("in.fifo") + crlf + crlf + "Char(127) at position         3" + crlf +
                            backspaces + crlf);
}

TEST(Reliability, AnUnreadableInputCannotBeOpened) {
    SKIP_UNDER_WINE(notUnderWine::otherUser);
    const RunResult unreadable = runProgram({.args = {"secret.txt"},
                                             .files = {{"secret.txt", "x"}},
                                             .prepare = withMode({"secret.txt"}, 0),
                                             .unprivileged = true});
    EXPECT_EQ(unreadable.out, announcement("secret.txt") + crlf + crlf + cannotOpen);
    EXPECT_EQ(unreadable.exitStatus, 0);
}

TEST(Reliability, StandardInputClosed) {
    SKIP_UNDER_WINE(notUnderWine::closedDescriptors);
    const RunResult closed = runProgram({.inputKind = InputKind::Closed});
    EXPECT_EQ(closed.err, failureReport("6500", "READ", "CON", "file not open for reading or file locked"));
    EXPECT_EQ(closed.exitStatus, 1);
}

TEST(Reliability, StandardInputEndedAtATerminal) {
    SKIP_UNDER_WINE(notUnderWine::terminal);
    const RunResult typed = runProgram({.terminal = true, .typed = {{"(Include .FOR)\r\n", "\x04"}}});
    // The prompt, the read's line end, and the console's own close on handle 0.
    EXPECT_EQ(typed.out, prompt + crlf + crlf);
    EXPECT_EQ(typed.err, failureReport("6501", "READ", "CON", "end of file encountered"));
    EXPECT_EQ(typed.exitStatus, 1);
}

// Peak resident memory in KiB, measured by time(1): the test process's own pages would count
// in a child it forks itself.
long peakResidentKiB(std::size_t inputSize) {
    const RunResult r = runProgram({.args = {"in.txt", "/f"},
                                    .files = {{"in.txt", std::string(inputSize, 'a')}},
                                    .wrapper = {"/usr/bin/time", "-f", "%M", "-o", "rss.txt"}});
    EXPECT_EQ(r.files.at("FIXED.TXT").size(), inputSize);
    return std::stol(r.files.at("rss.txt"));
}

TEST(Reliability, MemoryStaysFlatWhateverTheInputSize) {
    const long small = peakResidentKiB(1 << 10);
    const long large = peakResidentKiB(64 << 20);
    // Under Wine the figure is Wine's own memory too, which moves by a few hundred KiB a run.
    const long allowed = runsUnderEmulator() ? 1024 : 256;
    EXPECT_LT(large - small, allowed) << small << " KiB against " << large << " KiB";
}

}  // namespace
