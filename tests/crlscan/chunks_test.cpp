// SPDX-License-Identifier: BSD-2-Clause
// A file checked in chunks against the same file checked in one pass: the same faults, lines
// and columns in the same order, for any cuts, threads and way of reading; a file cut short or
// grown part-way through is an error and never a crash.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "crlscan/check/chunks.h"
#include "crlscan/check/rules.h"
#include "engine/ascii.h"
#include "tests/harness/harness.h"

namespace crlscan {
namespace {

struct Seen {
    std::vector<PlacedFault> faults;
    std::int64_t stopAfter = -1;  // the receiver stops the check after this many
};

bool keep(void* context, const PlacedFault& fault) {
    auto& seen = *static_cast<Seen*>(context);
    seen.faults.push_back(fault);
    return static_cast<std::int64_t>(seen.faults.size()) != seen.stopAfter;
}

struct Checked {
    std::vector<PlacedFault> faults;
    CheckOutcome outcome;
};

// An open file holding `bytes`, closed at the end of the test.
struct TestFile {
    std::string path;
    InputFile file;
    explicit TestFile(const std::string& bytes) : path(makeRunFolder() + "/input") {
        writeFile(path, bytes);
        file = openForReading(path).file;
    }
    TestFile(const TestFile&) = delete;
    TestFile& operator=(const TestFile&) = delete;
    ~TestFile() { closeFile(file); }
};

engine::CheckTable tableFor(EolPolicy eol, Charset charset) {
    CheckRules rules;
    rules.eol = eol;
    rules.charset = charset;
    return makeRulesTable(rules);
}

Checked onePass(TestFile& input, const engine::CheckTable& table, std::int64_t stopAfter = -1) {
    Seen seen{{}, stopAfter};
    std::vector<std::uint8_t> buffer = makeCheckBuffer();
    lseek(static_cast<int>(input.file.handle), 0, SEEK_SET);
    const CheckRequest request{&table};
    const CheckOutcome outcome = checkInput(input.file, request, {&seen, keep, nullptr}, buffer);
    return {seen.faults, outcome};
}

Checked inChunks(TestFile& input, const engine::CheckTable& table, const ChunkPlan& plan,
                 std::int64_t stopAfter = -1) {
    Seen seen{{}, stopAfter};
    const CheckRequest request{&table};
    const CheckOutcome outcome = checkInChunks(input.file, request, {&seen, keep, nullptr}, plan);
    return {seen.faults, outcome};
}

std::string described(const std::vector<PlacedFault>& faults) {
    std::string text;
    for (const PlacedFault& placed : faults) {
        text += std::to_string(placed.line) + ":" + std::to_string(placed.column) + " " +
                std::to_string(static_cast<int>(placed.fault.kind)) + "/" +
                std::to_string(placed.fault.value) + "@" + std::to_string(placed.fault.position) + "\n";
    }
    return text;
}

void expectSame(const Checked& expected, const Checked& got, const std::string& what) {
    EXPECT_EQ(described(got.faults), described(expected.faults)) << what;
    EXPECT_EQ(got.outcome.faults, expected.outcome.faults) << what;
    EXPECT_EQ(got.outcome.stopped, expected.outcome.stopped) << what;
    EXPECT_EQ(got.outcome.error, expected.outcome.error) << what;
}

// Text rich in what a cut could split: CR LF, lone CRs, bare LFs, CRs before a CR, UTF-8
// sequences of every length, bytes that are faults; long runs without an LF now and then.
std::string randomText(std::mt19937& random, std::size_t size) {
    static const std::vector<std::string> pieces = {"\r\n",
                                                    "\r",
                                                    "\n",
                                                    "\r\r\n",
                                                    "word ",
                                                    "a",
                                                    "\t",
                                                    std::string(1, '\0'),
                                                    "\xc3\xa9",
                                                    "\xe2\x82\xac",
                                                    "\xf0\x9f\x98\x80",
                                                    "\xe2\x82",
                                                    "\x80",
                                                    "\xff",
                                                    std::string(300, 'x')};
    std::string text;
    while (text.size() < size) text += pieces[random() % pieces.size()];
    text.resize(size);
    return text;
}

// Nominal starts: the first 0, then the given positions, sorted and without repeats.
std::vector<std::int64_t> startsFrom(std::vector<std::int64_t> cuts) {
    cuts.push_back(0);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

TEST(Chunks, AnyCutsGiveTheFaultsLinesAndColumnsOfOnePass) {
    std::mt19937 random(27);
    for (int round = 0; round < 40; ++round) {
        const std::size_t size = round < 3 ? static_cast<std::size_t>(round) : 1 + random() % 6000;
        const std::string text = randomText(random, size);
        TestFile input(text);
        struct Rules {
            EolPolicy eol;
            Charset charset;
        };
        for (const Rules rules : {Rules{EolPolicy::Crlf, Charset::Ascii}, Rules{EolPolicy::Lf, Charset::Utf8},
                                  Rules{EolPolicy::Any, Charset::Utf8}}) {
            const engine::CheckTable table = tableFor(rules.eol, rules.charset);
            const Checked expected = onePass(input, table);
            // Cut sets: random ones, and one at every CR, every LF and every byte of a UTF-8
            // sequence (each lead byte and continuation byte), and right after each of them.
            std::vector<std::vector<std::int64_t>> cutSets;
            for (int set = 0; set < 3; ++set) {
                std::vector<std::int64_t> cuts;
                const std::size_t count = random() % 12;
                for (std::size_t n = 0; n < count && size > 0; ++n)
                    cuts.push_back(static_cast<std::int64_t>(random() % size));
                cutSets.push_back(cuts);
            }
            std::vector<std::int64_t> special;
            for (std::size_t at = 0; at < size; ++at) {
                const auto byte = static_cast<std::uint8_t>(text[at]);
                if (byte == engine::cr || byte == engine::lf || byte >= 0x80) {
                    special.push_back(static_cast<std::int64_t>(at));
                    special.push_back(static_cast<std::int64_t>(at + 1));
                }
            }
            cutSets.push_back(special);
            for (const auto& cuts : cutSets) {
                for (const unsigned threads : {1U, 3U}) {
                    for (const ChunkReads reads : {ChunkReads::Mapped, ChunkReads::Read}) {
                        ChunkPlan plan{startsFrom(cuts), threads, reads, {}};
                        expectSame(expected, inChunks(input, table, plan),
                                   "round " + std::to_string(round) + ", " +
                                       std::to_string(plan.starts.size()) + " chunks, " +
                                       std::to_string(threads) + " threads");
                    }
                }
            }
        }
        if (HasFailure()) return;
    }
}

// A receiver that stops the check: the same first faults, then nothing.
TEST(Chunks, AReceiverThatStopsGetsTheSameFirstFaults) {
    std::mt19937 random(5);
    const std::string text = randomText(random, 50000);
    TestFile input(text);
    const engine::CheckTable table = tableFor(EolPolicy::Crlf, Charset::Ascii);
    for (const std::int64_t stopAfter : {1, 7, 500}) {
        const Checked expected = onePass(input, table, stopAfter);
        ASSERT_TRUE(expected.outcome.stopped);
        for (const unsigned threads : {1U, 4U}) {
            ChunkPlan plan{startsFrom({1000, 9000, 9001, 30000, 49000}), threads, ChunkReads::Read, {}};
            expectSame(expected, inChunks(input, table, plan, stopAfter), std::to_string(stopAfter));
        }
    }
}

// Chunks with far more faults than a chunk buffers: each is finished in its turn, in order.
TEST(Chunks, AFloodOfFaultsInEveryChunkKeepsItsOrder) {
    std::string text;
    for (int line = 0; line < 40000; ++line) text += "\t\t\x01x\r\n";
    TestFile input(text);
    const engine::CheckTable table = tableFor(EolPolicy::Crlf, Charset::Ascii);
    const Checked expected = onePass(input, table);
    ASSERT_EQ(expected.faults.size(), 120000U);
    std::vector<std::int64_t> cuts;
    for (std::int64_t at = 10000; at < static_cast<std::int64_t>(text.size()); at += 37000)
        cuts.push_back(at);
    for (const unsigned threads : {2U, 5U}) {
        ChunkPlan plan{startsFrom(cuts), threads, ChunkReads::Read, {}};
        expectSame(expected, inChunks(input, table, plan), std::to_string(threads) + " threads");
    }
}

// The file changed at a known point: after its first chunk is checked, before the next one is
// read. Cut short, a mapped view loses its pages (a bus error, handled) and a read comes back
// short; grown, the bytes after the first size go unchecked. Each is the same error.
TEST(Chunks, AFileCutShortOrGrownWhileCheckedIsAnError) {
    std::string text;
    for (int line = 0; line < 3000; ++line) text += "line of text\tand a tab\r\n";
    const auto size = static_cast<std::int64_t>(text.size());
    struct Change {
        const char* name;
        std::int64_t newSize;
    };
    for (const Change change : {Change{"cut inside the next chunk", size / 2}, Change{"cut to nothing", 0},
                                Change{"grown", size + 5000}}) {
        for (const ChunkReads reads : {ChunkReads::Mapped, ChunkReads::Read}) {
            TestFile input(text);
            const engine::CheckTable table = tableFor(EolPolicy::Crlf, Charset::Ascii);
            ChunkPlan plan{startsFrom({size / 4, size / 3, size * 3 / 4}), 1, reads, {}};
            plan.afterChunk = [&](std::size_t chunk) {
                if (chunk == 0) {
                    ASSERT_EQ(truncate(input.path.c_str(), change.newSize), 0);
                }
            };
            const Checked got = inChunks(input, table, plan);
            EXPECT_EQ(got.outcome.error, changedSize) << change.name;
            // Only faults of bytes the file held: never one of the zeros that took a lost page's place.
            for (const PlacedFault& placed : got.faults) {
                EXPECT_EQ(placed.fault.value, '\t') << change.name << " at " << placed.fault.position;
            }
        }
    }
}

// The same change to a file below the size that is split, read in one pass: the receiver of its
// first fault changes it, while its later blocks are still to be read.
struct Changing {
    std::string path;
    std::int64_t newSize = 0;
    bool changed = false;
};

bool changeOnFirst(void* context, const PlacedFault& /*fault*/) {
    auto& changing = *static_cast<Changing*>(context);
    if (!changing.changed) {
        changing.changed = true;
        EXPECT_EQ(truncate(changing.path.c_str(), changing.newSize), 0);
    }
    return true;
}

TEST(Chunks, AFileCutShortOrGrownWhileReadInOnePassIsTheSameError) {
    std::string text = "\tfirst line\r\n";
    while (text.size() < 600 * 1024) text += "line of text\r\n";
    const auto size = static_cast<std::int64_t>(text.size());
    for (const std::int64_t newSize : {size / 2, std::int64_t{0}, size + 300 * 1024}) {
        TestFile input(text);
        const engine::CheckTable table = tableFor(EolPolicy::Crlf, Charset::Ascii);
        Changing changing{input.path, newSize};
        std::vector<std::uint8_t> buffer = makeCheckBuffer();
        const CheckOutcome outcome =
            checkFile(input.file, CheckRequest{&table}, {&changing, changeOnFirst, nullptr}, buffer);
        EXPECT_TRUE(changing.changed);
        EXPECT_EQ(outcome.error, changedSize) << newSize;
    }
}

}  // namespace
}  // namespace crlscan
