// SPDX-License-Identifier: BSD-2-Clause
// The check engine by itself: the worked examples, the same results however the input is cut
// into spans, its vector scanners against its one-byte scanner, and the whole engine against
// its one-byte form, over random tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "engine/ascii.h"
#include "engine/engine.h"
#include "engine/scan.h"
#include "tests/harness/engine_reference.h"

using namespace engine;

namespace {

CheckTable defaultTable(CrPairing pairing = CrPairing::On, PairedCr pairedCr = PairedCr::Passes) {
    std::array<ByteClass, 256> classOf{};
    for (std::size_t value = 0; value < 256; ++value)
        classOf[value] =
            isPrintable(static_cast<std::uint8_t>(value)) ? ByteClass::Accepted : ByteClass::Fault;
    return makeCheckTable(classOf, pairing, Utf8Check::Off, pairedCr);
}

// Feeds `input` cut after each of `cuts` (ascending offsets), then finishes.
CheckResults check(const CheckTable& table, const std::vector<std::uint8_t>& input,
                   const std::vector<std::size_t>& cuts, SpanChecker checker = checkSpan) {
    std::vector<std::size_t> lengths;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        lengths.push_back(cut - from);
        from = cut;
    }
    return checkInSpans(checker, table, input, lengths);
}

// Often the default settings, under which the scanners take their shortest way; otherwise any
// number of flagged printable values and accepted controls, or any table at all.
CheckTable randomTable(std::mt19937& random) {
    const CrPairing pairing = random() % 4 != 0 ? CrPairing::On : CrPairing::Off;
    const PairedCr pairedCr = random() % 3 == 0 ? PairedCr::Fault : PairedCr::Passes;
    const auto kind = random() % 4;
    const auto flagged = random() % 3 == 0 ? 1 + random() % 95 : random() % 11;
    std::array<ByteClass, 256> classOf{};
    for (std::size_t value = 0; value < 256; ++value) {
        const bool printable = isPrintable(static_cast<std::uint8_t>(value));
        classOf[value] = printable ? ByteClass::Accepted : ByteClass::Fault;
        if (kind == 1 && !printable && random() % 3 == 0) classOf[value] = ByteClass::Accepted;
        if (kind == 2 && printable && random() % 95 < flagged) classOf[value] = ByteClass::Flagged;
        if (kind == 3) classOf[value] = static_cast<ByteClass>(random() % 3);
    }
    // The check of LF line ends that tells a lone CR apart accepts the LF.
    if (pairedCr == PairedCr::Fault && random() % 2 == 0) classOf[10] = ByteClass::Accepted;
    return makeCheckTable(classOf, pairing, Utf8Check::Off, pairedCr);
}

std::vector<std::uint8_t> randomBlock(std::mt19937& random) {
    const std::uint8_t alphabet[] = {'a', 'b', ' ', '~', '#', 13, 10, 9, 0, 26, 127, 233, 13, 10, 13};
    std::vector<std::uint8_t> block(random() % 4 == 0 ? 1024 : random() % 1025);  // often a whole block
    const auto special = random() % 7;  // in 6: from plain letters to a block of faults; or any bytes
    for (std::uint8_t& byte : block) {
        byte = special == 6             ? static_cast<std::uint8_t>(random())
               : random() % 6 < special ? alphabet[random() % sizeof alphabet]
                                        : static_cast<std::uint8_t>('a' + random() % 26);
    }
    // Often lines of CR LF text, so that whole stretches hold nothing to report.
    if (random() % 2 == 0) {
        for (std::size_t at = random() % 64; at + 1 < block.size(); at += 2 + random() % 60) {
            block[at] = 13;
            block[at + 1] = 10;
        }
    }
    // A few faults in what may be plain text, often at the end or start of a 64-byte word.
    for (auto n = random() % 4; n > 0 && !block.empty(); --n) {
        const std::size_t edge = 64 * (random() % 16) + 63 + random() % 2;
        block[random() % 2 == 0 ? random() % block.size() : std::min(edge, block.size() - 1)] =
            alphabet[random() % sizeof alphabet];
    }
    return block;
}

TEST(CheckEngine, WorkedExampleGivesItsFaultsAndRepair) {
    const std::vector<std::uint8_t> input = {65, 13, 66, 9, 13, 10, 10, 233, 13};
    const CheckResults results = check(defaultTable(), input, {});
    const std::vector<Fault> expected = {
        {FaultKind::Pairing, 66, ByteClass::Accepted, 3}, {FaultKind::Byte, 9, ByteClass::Fault, 4},
        {FaultKind::Byte, 10, ByteClass::Fault, 7},       {FaultKind::Byte, 233, ByteClass::Fault, 8},
        {FaultKind::Pairing, 0, ByteClass::Fault, 10},  // the final CR's missing LF
    };
    EXPECT_EQ(results.faults, expected);
    EXPECT_EQ(results.repaired, (std::vector<std::uint8_t>{65, 13, 10, 66, 13, 10, 13, 10}));
}

// The CR of each CR LF a byte fault, a lone CR still a pairing fault; every CR leaves an LF.
TEST(CheckEngine, APairedCrCanBeAFault) {
    std::array<ByteClass, 256> classOf = defaultTable().classOf;
    classOf[lf] = ByteClass::Accepted;
    const CheckTable table = makeCheckTable(classOf, CrPairing::On, Utf8Check::Off, PairedCr::Fault);
    const std::vector<std::uint8_t> input = {'a', 13, 10, 'b', 13, 'c', 10, 13, 13, 10, 13};
    const std::vector<Fault> expected = {
        {FaultKind::Byte, 13, ByteClass::Fault, 2},    {FaultKind::Pairing, 'c', ByteClass::Accepted, 6},
        {FaultKind::Pairing, 13, ByteClass::Fault, 9}, {FaultKind::Byte, 13, ByteClass::Fault, 9},
        {FaultKind::Pairing, 0, ByteClass::Fault, 12},
    };
    const std::vector<std::uint8_t> repaired = {'a', 10, 'b', 10, 'c', 10, 10, 10, 10};
    // Whole, and cut after each CR, so that each pair straddles a span.
    for (const std::vector<std::size_t>& cuts : {std::vector<std::size_t>{}, {2, 5, 8, 9, 11}}) {
        const CheckResults results = check(table, input, cuts);
        EXPECT_EQ(results.faults, expected);
        EXPECT_EQ(results.repaired, repaired);
    }
}

TEST(CheckEngine, AnyCutGivesTheSameResults) {
    std::mt19937 random(7);
    const std::uint8_t alphabet[] = {'a', ' ', '~', '#', 13, 10, 9, 0, 127, 233, 13, 13, 10};
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> input(random() % 5000);
        for (auto& byte : input) byte = alphabet[random() % sizeof alphabet];
        // A CR at every cut, so that every pair may straddle one.
        std::vector<std::size_t> cuts;
        const std::size_t step = round % 4 == 0 ? 1 : round % 4 == 1 ? 1023 : round % 4 == 2 ? 1024 : 1025;
        for (std::size_t at = step; at < input.size(); at += round % 5 == 4 ? 1 + random() % 3000 : step) {
            input[at - 1] = 13;
            cuts.push_back(at);
        }
        const CheckTable table = defaultTable(round % 3 == 0 ? CrPairing::Off : CrPairing::On,
                                              round % 7 == 0 ? PairedCr::Fault : PairedCr::Passes);
        const CheckResults whole = check(table, input, {});
        const CheckResults cut = check(table, input, cuts);
        const CheckResults oneByOne = check(table, input, cuts, checkSpanOneByOne);
        ASSERT_EQ(cut.faults, whole.faults) << "round " << round;
        ASSERT_EQ(cut.repaired, whole.repaired) << "round " << round;
        ASSERT_EQ(oneByOne.faults, whole.faults) << "round " << round;
        ASSERT_EQ(oneByOne.repaired, whole.repaired) << "round " << round;
    }
}

// Whole inputs of several blocks, cut anywhere, with a CR at every cut: the engine's fast path
// against its one-byte form.
TEST(CheckEngine, MatchesTheOneByteFormOverRandomTables) {
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        const CheckTable table = randomTable(random);
        std::vector<std::uint8_t> input;
        for (auto blocks = random() % 5; blocks > 0; --blocks) {
            const std::vector<std::uint8_t> block = randomBlock(random);
            input.insert(input.end(), block.begin(), block.end());
        }
        std::vector<std::size_t> cuts;
        for (std::size_t at = 1 + random() % 1500; at < input.size(); at += 1 + random() % 1500) {
            input[at - 1] = 13;
            cuts.push_back(at);
        }
        const CheckResults expected = check(table, input, {}, checkSpanOneByOne);
        const CheckResults whole = check(table, input, {});
        const CheckResults cut = check(table, input, cuts);
        ASSERT_EQ(whole.faults, expected.faults) << "round " << round;
        ASSERT_EQ(whole.repaired, expected.repaired) << "round " << round;
        ASSERT_EQ(cut.faults, expected.faults) << "round " << round;
        ASSERT_EQ(cut.repaired, expected.repaired) << "round " << round;
    }
}

// Positions past 32 bits, carried from span to span.
TEST(CheckEngine, PositionsAreSixtyFourBits) {
    const CheckTable table = defaultTable();
    CheckState state;
    state.consumed = 5'000'000'000;
    CheckResults results;
    CheckSink sink;
    sink.context = &results;
    sink.fault = [](void* context, const Fault& fault) {
        static_cast<CheckResults*>(context)->faults.push_back(fault);
    };
    const std::uint8_t bytes[] = {'a', 13};
    checkSpan(table, state, bytes, sink);
    const std::uint8_t next[] = {9};
    checkSpan(table, state, next, sink);
    const std::vector<Fault> expected = {{FaultKind::Pairing, 9, ByteClass::Fault, 5'000'000'003},
                                         {FaultKind::Byte, 9, ByteClass::Fault, 5'000'000'003}};
    EXPECT_EQ(results.faults, expected);
    EXPECT_EQ(state.consumed, 5'000'000'003);
}

#if defined(CHECK_ENGINE_X86_VECTOR)
TEST(ByteScan, VectorFormsMarkTheSameBytesAsThePlainForm) {
    std::vector<BlockScanner> scanners = {findHitsSse2};
    if (__builtin_cpu_supports("avx2")) scanners.push_back(findHitsAvx2);
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        const CheckTable table = randomTable(random);
        const std::vector<std::uint8_t> block = randomBlock(random);
        HitMask expected;
        findHitsScalar(block.data(), block.size(), table, expected);
        for (const BlockScanner scanner : scanners) {
            HitMask hits;
            std::memset(&hits, 0xa5, sizeof hits);  // nothing may be left as it was
            scanner(block.data(), block.size(), table, hits);
            for (std::size_t word = 0; word < std::size(hits.words); ++word) {
                ASSERT_EQ(hits.words[word], expected.words[word]) << "round " << round << " word " << word;
                ASSERT_EQ(hits.occupied >> word & 1, expected.words[word] != 0 ? 1U : 0U)
                    << "round " << round;
            }
        }
    }
}

#endif

}  // namespace
