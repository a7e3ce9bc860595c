// SPDX-License-Identifier: BSD-2-Clause
// The one-pass read of a file below the size that is split: its size as opened is what it must
// still have when read, whatever happens between; a kernel file whose size says nothing is read
// whole. And the LF count that places each fault, against a count byte by byte.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "crlscan/check/chunks.h"
#include "crlscan/check/lines.h"
#include "crlscan/check/rules.h"
#include "engine/ascii.h"
#include "tests/harness/harness.h"

namespace crlscan {
namespace {

bool keepGoing(void* /*context*/, const PlacedFault& /*fault*/) {
    return true;
}

CheckOutcome checkOpened(InputFile& file) {
    const engine::CheckTable table = makeRulesTable(CheckRules{});
    std::vector<std::uint8_t> buffer = makeCheckBuffer();
    return checkFile(file, CheckRequest{&table}, {nullptr, keepGoing, nullptr}, buffer);
}

// Changed after it was opened, before its first byte is read: the size it was opened with is
// the one it is checked against, as for a change in the middle of its read.
TEST(OnePassRead, AFileChangedBetweenItsOpenAndItsReadIsAnError) {
    const std::string text = [] {
        std::string lines;
        while (lines.size() < 300 * 1024) lines += "line of text\r\n";
        return lines;
    }();
    const auto size = static_cast<std::int64_t>(text.size());
    struct Change {
        const char* name;
        std::int64_t newSize;
        const char* error;
    };
    for (const Change change :
         {Change{"unchanged", size, ""}, Change{"cut short", size / 2, changedSize},
          Change{"emptied", 0, changedSize}, Change{"grown a byte", size + 1, changedSize},
          Change{"grown past a block", size + 200 * 1024, changedSize}}) {
        const std::string path = makeRunFolder() + "/input";
        writeFile(path, text);
        OpenResult opened = openForReading(path);
        ASSERT_EQ(opened.file.size, size);
        ASSERT_EQ(truncate(path.c_str(), change.newSize), 0);
        const CheckOutcome outcome = checkOpened(opened.file);
        EXPECT_EQ(outcome.error, change.error) << change.name;
        if (outcome.error.empty()) {
            EXPECT_EQ(outcome.checked, size) << change.name;
        }
        closeFile(opened.file);
    }
}

// /proc gives its files no size (0), yet they have content: read whole, without an error, as
// the size they were opened with is not theirs.
TEST(OnePassRead, AKernelFileWhoseSizeSaysNothingIsReadWhole) {
    for (const char* path : {"/proc/self/status", "/proc/self/maps"}) {
        OpenResult opened = openForReading(path);
        ASSERT_TRUE(opened.error.empty()) << path;
        const CheckOutcome outcome = checkOpened(opened.file);
        EXPECT_EQ(outcome.error, "") << path;
        EXPECT_GT(outcome.checked, 0) << path;
        closeFile(opened.file);
    }
}

// Lengths around the count's steps (32 bytes, 255 of them, the 4 KiB under which it hops from
// LF to LF), LFs from none to every byte (where a byte-wide counter would wrap), counted from
// anywhere in a block to anywhere after.
TEST(LineCount, ALineAndItsStartAreThoseOfACountByteByByte) {
    std::mt19937 random(9);
    const std::vector<std::size_t> lengths = {0,    1,    31,   32,   33,   4095,  4096, 4097,
                                              8159, 8160, 8161, 8192, 8193, 20000, 70001};
    for (const std::size_t length : lengths) {
        for (const unsigned lfEvery : {0U, 1U, 2U, 7U, 300U}) {
            std::vector<std::uint8_t> block(length, 'x');
            for (auto& byte : block) {
                if (lfEvery != 0 && random() % lfEvery == 0) byte = engine::lf;
            }
            for (int round = 0; round < 8; ++round) {
                const std::int64_t blockStart = 1 + static_cast<std::int64_t>(random() % 1000);
                const auto from = static_cast<std::int64_t>(length == 0 ? 0 : random() % (length + 1));
                const auto to = from + static_cast<std::int64_t>(
                                           random() % (length - static_cast<std::size_t>(from) + 1));
                LinePlace place{5, blockStart - 3, blockStart + from};
                LinePlace expected = place;
                for (std::int64_t at = from; at < to; ++at) {
                    if (block[static_cast<std::size_t>(at)] != engine::lf) continue;
                    ++expected.line;
                    expected.lineStart = blockStart + at + 1;
                }
                countTo(place, block, blockStart, blockStart + to);
                const std::string what = std::to_string(length) + " bytes, an LF in " +
                                         std::to_string(lfEvery) + ", " + std::to_string(from) + " to " +
                                         std::to_string(to);
                EXPECT_EQ(place.line, expected.line) << what;
                EXPECT_EQ(place.lineStart, expected.lineStart) << what;
                EXPECT_EQ(place.counted, std::max(blockStart + to, blockStart + from)) << what;
            }
        }
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace crlscan
