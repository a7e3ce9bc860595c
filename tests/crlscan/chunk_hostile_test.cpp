// SPDX-License-Identifier: BSD-2-Clause
// A file cut short between its opening and its check, read in one pass as -j1 reads a large one:
// the same error a check in chunks gives, and no fault made of where the cut fell (a CR or a
// UTF-8 sequence left open), which a receiver that stops at the first fault would take for the
// file's.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crlscan/check/chunks.h"
#include "crlscan/check/rules.h"
#include "tests/harness/harness.h"

namespace crlscan {
namespace {

struct Seen {
    std::vector<PlacedFault> faults;
    bool stopAtFirst = false;
};

bool keep(void* context, const PlacedFault& fault) {
    auto& seen = *static_cast<Seen*>(context);
    seen.faults.push_back(fault);
    return !seen.stopAtFirst;
}

TEST(ChunkHostile, AFileCutShortAfterItOpenedIsAnErrorWithNoFaultAtTheCut) {
    struct Case {
        const char* name;
        Charset charset;
        std::string line;  // repeated; the file is cut after its first `keep` bytes
        std::size_t keep;
    };
    const Case cases[] = {
        {"after a CR", Charset::Ascii, "line of text\r\n", 13},
        {"inside a UTF-8 sequence", Charset::Utf8,
         "line of t\xe2\x82\xac"
         "xt\r\n",
         11},
    };
    for (const Case& c : cases) {
        for (const bool stopAtFirst : {false, true}) {
            std::string text;
            while (text.size() < 600 * 1024) text += c.line;
            const std::string path = makeRunFolder() + "/input";
            writeFile(path, text);
            InputFile file = openForReading(path).file;
            const auto cut = static_cast<off_t>(300 * c.line.size() + c.keep);
            ASSERT_EQ(truncate(path.c_str(), cut), 0);
            CheckRules rules;
            rules.charset = c.charset;
            const engine::CheckTable table = makeRulesTable(rules);
            Seen seen{{}, stopAtFirst};
            std::vector<std::uint8_t> buffer = makeCheckBuffer();
            const CheckOutcome outcome =
                checkFile(file, CheckRequest{&table}, {&seen, keep, nullptr}, buffer);
            closeFile(file);
            const std::string name = std::string(c.name) + (stopAtFirst ? ", stopping at the first" : "");
            EXPECT_EQ(outcome.error, changedSize) << name;
            EXPECT_FALSE(outcome.stopped) << name;
            EXPECT_TRUE(seen.faults.empty()) << name << ": a fault at " << seen.faults.front().fault.position;
        }
    }
}

// A chunk whose read came back short, cut since the check began, and whose buffer of faults
// filled within what was read: the faults of the bytes read before the cut still go out, as
// one pass gives them, and then the error.
TEST(ChunkHostile, AChunkCutShortWhileItsBufferFillsStillHandsOutTheBytesBeforeTheCut) {
    std::string line(1000, '\t');
    line += "\r\n";
    std::string text;
    while (text.size() < 600 * 1024) text += line;
    const auto second = static_cast<std::int64_t>(text.size() / 2 / line.size() * line.size());
    // Inside the second chunk's first read, more faults before it than a chunk holds at once.
    const std::int64_t cut = second + 60000;
    const std::string path = makeRunFolder() + "/input";
    writeFile(path, text);
    InputFile file = openForReading(path).file;
    const engine::CheckTable table = makeRulesTable(CheckRules{});
    ChunkPlan plan;
    plan.starts = {0, second};
    plan.reads = ChunkReads::Read;
    plan.afterChunk = [&](std::size_t chunk) {
        if (chunk == 0) {
            ASSERT_EQ(truncate(path.c_str(), cut), 0);
        }
    };
    Seen seen;
    const CheckOutcome outcome = checkInChunks(file, CheckRequest{&table}, {&seen, keep, nullptr}, plan);
    closeFile(file);
    EXPECT_EQ(outcome.error, changedSize);
    const auto tabs = std::count(text.begin(), text.begin() + cut, '\t');
    EXPECT_EQ(std::ssize(seen.faults), tabs);
    if (!seen.faults.empty()) {
        EXPECT_EQ(seen.faults.back().fault.position, cut);
    }
}

}  // namespace
}  // namespace crlscan
