// SPDX-License-Identifier: BSD-2-Clause
// The byte check: reports and the repaired copy, the fast path held to the one-byte algorithm,
// and positions past 32 bits.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

#include "checker/reports.h"
#include "io/console.h"
#include "tests/harness/harness.h"
#include "tests/harness/reference.h"

using namespace engine;
using namespace crlfix;

namespace {

std::string pairing(const char* position) {
    return "CR/LF not in sequence : Position =" + std::string(10 - std::strlen(position), ' ') + position +
           crlf;
}

std::string byteReport(int byte, const char* position) {
    std::string value = std::to_string(byte);
    return "Char(" + std::string(3 - value.size(), ' ') + value + ") at position" +
           std::string(10 - std::strlen(position), ' ') + position + crlf;
}

TEST(ByteCheck, ReportsAndRepairedCopy) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string input;
        std::string reports;
        std::string fixed;
    };
    const Case cases[] = {
        {"accepted tab, flagged number sign", {"/s009", "/a#"}, "x\t#y\r\n", byteReport(35, "3"), "x\ty\r\n"},
        {"pairing off: the CR is an accepted byte", {"/s013"}, "a\r\nb", byteReport(10, "3"), "a\rb"},
        {"a CR after a CR starts its own pair", {}, "\r\r\n", pairing("2"), "\r\n\r\n"},
        {"pairing report, then the byte's own report",
         {},
         "\r\x07",
         pairing("2") + byteReport(7, "2"),
         "\r\n"},
        {"Ctrl-Z and NUL are read past",
         {},
         std::string("a\x1a"
                     "b\0c",
                     5),
         byteReport(26, "2") + byteReport(0, "4"),
         "abc"},
        {"the printable range is 32 to 126",
         {},
         "\x1f \x7e\x7f",
         byteReport(31, "1") + byteReport(127, "4"),
         " ~"},
        {"bytes above 127 are never printable",
         {},
         "\x80\xff",
         byteReport(128, "1") + byteReport(255, "2"),
         ""},
        {"a lone CR, then a bare LF", {}, "a\rb\n", pairing("3") + byteReport(10, "4"), "a\r\nb"},
        {"a CR at the end gets its LF and no report", {}, "end\r", "", "end\r\n"},
        {"option letters in upper case", {"/S009", "/A#"}, "x\t#y\r\n", byteReport(35, "3"), "x\ty\r\n"},
        {"an accepted LF while pairing stays on", {"/s010"}, "a\nb\rc\r\n", pairing("5"), "a\nb\r\nc\r\n"},
        // 13 switches the pairing off but finds the list full, so a CR is reported like any byte.
        {"pairing off, 13 not in the full list",
         {"/s001002003004005006007008009010", "/s013"},
         "a\rb\r\n",
         byteReport(13, "2") + byteReport(13, "4"),
         "ab\n"},
        // UTF-8 on the command line, which Windows hands over as the same bytes.
        {"bytes of 128 and up listed with /a are accepted",
         {"/a\xc3\xa9"},
         "x\xc3\xa9\xffy",
         byteReport(255, "4"),
         "x\xc3\xa9y"},
        {"empty input", {}, "", "", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"in.txt", "/f"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = runProgram({.args = args, .files = {{"in.txt", c.input}}});
        EXPECT_EQ(r.out, announcement("in.txt") + crlf + crlf + c.reports + backspaces + crlf) << c.what;
        EXPECT_EQ(r.files.at("FIXED.TXT"), c.fixed) << c.what;
        EXPECT_EQ(r.files.at("in.txt"), c.input) << c.what;
    }
}

TEST(ByteCheck, PositionsWiderThanTheirFieldKeepAllDigits) {
    EXPECT_EQ(formatPosition(1), "         1");
    EXPECT_EQ(formatPosition(4294967301), "4294967301");
    EXPECT_EQ(formatPosition(12345678901), "12345678901");
}

// The records built in place against those built from the console's integer fields, the
// same records filled again and again as in a run.
TEST(ByteCheck, RecordsBuiltInPlaceMatchTheFormattedOnes) {
    ReportRecords records = prepareReportRecords();
    const auto check = [&](std::int64_t position, int byte) {
        EXPECT_EQ(fillPairingReport(records, position),
                  "CR/LF not in sequence : Position =" + formatPosition(position));
        EXPECT_EQ(fillByteReport(records, static_cast<std::uint8_t>(byte), position),
                  "Char(" + formatInteger(byte, 3) + ") at position" + formatPosition(position))
            << byte << " at " << position;
    };
    // Every byte value, at positions on both sides of each change of width, up to 19 digits.
    const std::int64_t widest = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> positions = {1, 9, 99, 1023, 1024, 1025, 2147483648, 4294967301, widest};
    for (std::int64_t p = 10;; p *= 10) {
        positions.insert(positions.end(), {p - 1, p, p + 1});
        if (p > widest / 10) break;
    }
    for (const std::int64_t position : positions) {
        for (int byte = 0; byte < 256; ++byte) check(position, byte);
    }
    // Runs of nearby positions, as a faulty file's reports come, across changes of the upper
    // digits and of the width; then a short one after a wide one.
    for (const std::int64_t start : {9'990'000LL, 4'294'960'000LL, 9'999'990'000LL}) {
        for (std::int64_t position = start; position < start + 20'000; position += 37) check(position, 10);
    }
    check(7, 7);
}

// Random settings and input, the same in both forms of the check.
struct RandomCase {
    std::string flags;
    std::string accept = "-";
    std::string flagged = "-";
    std::string input;
};

RandomCase randomCase(std::mt19937& random) {
    RandomCase c;
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    if (pick(2)) c.flags += 'f';
    if (pick(4)) c.flags += 'c';
    if (c.flags.empty()) c.flags = "-";
    const auto list = [&](bool printable) {
        std::string values;
        for (int n = pick(4) == 0 ? 0 : pick(11); n > 0; --n) {
            const int value = printable ? 32 + pick(95) : (pick(2) ? pick(32) : 127 + pick(129));
            values += (values.empty() ? "" : ",") + std::to_string(value);
        }
        return values.empty() ? std::string("-") : values;
    };
    c.accept = list(false);
    c.flagged = list(true);
    const char alphabet[] = {'a',  'b',  ' ',    '~',    '#',    '\r', '\n',
                             '\t', '\0', '\x1a', '\x7f', '\xe9', '\r', '\n'};
    // Now and then a long input, whose reports run past five-digit positions.
    const std::size_t size =
        pick(40) == 0  ? 60'000 + static_cast<std::size_t>(pick(60'000))
        : pick(3) == 0 ? 1024 * static_cast<std::size_t>(1 + pick(3)) + static_cast<std::size_t>(pick(3))
                       : static_cast<std::size_t>(pick(4000));
    for (std::size_t i = 0; i < size; ++i) {
        // Mostly text with CR LF lines, sometimes a run of anything.
        if (pick(8) == 0)
            c.input += alphabet[pick(sizeof alphabet)];
        else if (pick(40) == 0)
            c.input += "\r\n";
        else
            c.input += static_cast<char>('a' + pick(26));
    }
    if (size > 1 && pick(3) == 0) c.input[1023 % size] = '\r';  // a CR at a block's end
    return c;
}

RunResult runCheckProbe(const char* mode, const RandomCase& c) {
    return runProgram({.args = {"check", mode, "in.txt", c.flags, c.accept, c.flagged},
                       .files = {{"in.txt", c.input}},
                       .program = probePath()});
}

TEST(ByteCheck, FastPathMatchesTheOneByteAlgorithm) {
    std::mt19937 random(20261222);
    for (int round = 0; round < 300; ++round) {
        const RandomCase c = randomCase(random);
        const RunResult fast = runCheckProbe("fast", c);
        const RunResult reference = runCheckProbe("reference", c);
        const std::string what = "round " + std::to_string(round) + " flags " + c.flags + " accept " +
                                 c.accept + " flagged " + c.flagged;
        ASSERT_EQ(fast.out, reference.out) << what;
        ASSERT_EQ(fast.files, reference.files) << what;
        ASSERT_EQ(fast.exitStatus, 0) << what << fast.err;
    }
}

TEST(ByteCheck, PositionsPast32BitsThroughAPipe) {
    // More than 4 GiB from a generator through a FIFO: a report at 2^31 + 1 and at 2^32 + 5.
    constexpr std::uint64_t firstFault = (1ULL << 31) + 1;
    constexpr std::uint64_t secondFault = (1ULL << 32) + 5;
    constexpr std::uint64_t total = (1ULL << 32) + 10;
    std::thread generator;
    const RunResult r = runProgram(
        {.args = {"big.fifo"},
         .prepare =
             [&](const std::string& dir) {
                 const std::string fifo = dir + "/big.fifo";
                 ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
                 generator = std::thread([fifo] {
                     const int fd = open(fifo.c_str(), O_WRONLY);
                     std::string block(1 << 20, 'a');
                     for (std::uint64_t at = 0; at < total;) {
                         const std::uint64_t size = std::min<std::uint64_t>(block.size(), total - at);
                         std::string chunk = block.substr(0, size);
                         for (const std::uint64_t fault : {firstFault, secondFault}) {
                             if (fault - 1 >= at && fault - 1 < at + size) chunk[fault - 1 - at] = '\x01';
                         }
                         if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                             break;
                         at += size;
                     }
                     close(fd);
                 });
             },
         .timeoutSeconds = 600});
    generator.join();
    EXPECT_EQ(r.out, announcement("big.fifo") + crlf + crlf + byteReport(1, "2147483649") +
                         byteReport(1, "4294967301") + backspaces + crlf);
    EXPECT_EQ(r.exitStatus, 0);
}

}  // namespace
