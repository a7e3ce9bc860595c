// SPDX-License-Identifier: BSD-2-Clause
// The check engine by itself: the worked examples, and the same results however the input is
// cut into spans.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "checker/engine/engine.h"

namespace {

// Builds a byte-class table, pushes a byte sequence through checkSpan in one or more spans, and
// compares the faults and repaired bytes that come out. The sink's callbacks append to one Results
// through its context pointer, while a single CheckState runs through the spans in input order.
// One test holds literal expected values; the other takes the uncut run as its expectation, so it
// shows agreement between cuts rather than correct faults.
struct Results {
    std::vector<Fault> faults;
    std::vector<std::uint8_t> repaired;
};

// CR and LF are both in the Fault class here, so whatever lets a CR LF through is the pairing and
// not the table; with pairing off, both are plain byte faults.
CheckTable defaultTable(CrPairing pairing = CrPairing::On) {
    std::array<ByteClass, 256> classOf{};
    for (std::size_t value = 0; value < 256; ++value)
        classOf[value] = value >= 32 && value <= 126 ? ByteClass::Accepted : ByteClass::Fault;
    return makeCheckTable(classOf, pairing);
}

// Feeds `input` cut after each of `cuts` (ascending offsets), then finishes.
Results check(const CheckTable& table, const std::vector<std::uint8_t>& input, const std::vector<std::size_t>& cuts) {
    Results results;
    CheckSink sink;
    sink.context = &results;
    sink.repaired = [](void* context, std::span<const std::uint8_t> bytes) {
        auto& out = static_cast<Results*>(context)->repaired;
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    sink.fault = [](void* context, const Fault& fault) { static_cast<Results*>(context)->faults.push_back(fault); };
    CheckState state;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        checkSpan(table, state, std::span(input).subspan(from, cut - from), sink);
        from = cut;
    }
    // The bytes after the last cut, or the whole input when there are no cuts. finishCheck has to
    // come after this span, because only then is a CR at the very end known to have no LF.
    checkSpan(table, state, std::span(input).subspan(from), sink);
    if (const auto last = finishCheck(state)) results.faults.push_back(*last);
    return results;
}

TEST(CheckEngine, WorkedExampleGivesItsFaultsAndRepair) {
    // Positions count from 1: the CR at 2 is followed by 66, so the pairing fault stands at 3, and
    // the 66 itself is still kept. The LF at 7 follows a complete pair and is dropped as a fault.
    const std::vector<std::uint8_t> input = {65, 13, 66, 9, 13, 10, 10, 233, 13};
    const Results results = check(defaultTable(), input, {});
    const std::vector<Fault> expected = {
        {FaultKind::Pairing, 66, ByteClass::Accepted, 3}, {FaultKind::Byte, 9, ByteClass::Fault, 4},
        {FaultKind::Byte, 10, ByteClass::Fault, 7},       {FaultKind::Byte, 233, ByteClass::Fault, 8},
        {FaultKind::Pairing, 0, ByteClass::Fault, 10},  // the final CR's missing LF
    };
    EXPECT_EQ(results.faults, expected);
    EXPECT_EQ(results.repaired, (std::vector<std::uint8_t>{65, 13, 10, 66, 13, 10, 13, 10}));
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
            // Done before either check runs, so the whole and the cut run see the same bytes.
            input[at - 1] = 13;
            cuts.push_back(at);
        }
        const CheckTable table = defaultTable(round % 3 == 0 ? CrPairing::Off : CrPairing::On);
        const Results whole = check(table, input, {});
        const Results cut = check(table, input, cuts);
        ASSERT_EQ(cut.faults, whole.faults) << "round " << round;
        ASSERT_EQ(cut.repaired, whole.repaired) << "round " << round;
    }
}

}  // namespace
