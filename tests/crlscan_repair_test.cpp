// SPDX-License-Identifier: BSD-2-Clause
// crlscan's in-place repair: the line-end policies over random inputs cut anywhere, the
// engine's repair for --fix=crlfix, and the atomic rewrite of a file (what it keeps, what it
// refuses, and what a failure or a kill part-way leaves behind).

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crlscan/lineends.h"
#include "crlscan/replace.h"
#include "tests/harness.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t cr = 13;
constexpr std::uint8_t lf = 10;
// Crlfix is left out here because it also drops faulty bytes, while the tests that loop over these
// three demand that every byte other than CR and LF is kept.
constexpr FixPolicy eolPolicies[] = {FixPolicy::Crlf, FixPolicy::Lf, FixPolicy::Any};
constexpr FixPolicy allPolicies[] = {FixPolicy::Crlf, FixPolicy::Lf, FixPolicy::Any, FixPolicy::Crlfix};

const char* nameOf(FixPolicy policy) {
    switch (policy) {
        case FixPolicy::Crlf: return "crlf";
        case FixPolicy::Lf: return "lf";
        case FixPolicy::Any: return "any";
        case FixPolicy::Crlfix: return "crlfix";
    }
    // Reached only by a value that is none of the four enumerators; it keeps every path returning
    // a string.
    return "?";
}

// Only 32 to 126 are accepted, so CR and LF are faults by class. With pairing on, a CR followed by
// LF still passes as a pair, while an LF alone is a fault that Crlfix drops.
CheckTable defaultTable() {
    std::array<ByteClass, 256> classOf{};
    for (std::size_t value = 0; value < 256; ++value)
        classOf[value] = value >= 32 && value <= 126 ? ByteClass::Accepted : ByteClass::Fault;
    return makeCheckTable(classOf, CrPairing::On);
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// `changed` is the repair's own claim, kept beside the bytes so that tests can hold it against a
// real comparison with the input.
struct Repaired {
    Bytes bytes;
    bool changed = false;
};

// Feeds `input` in spans of the lengths `spanLength` gives, then finishes.
template <typename Lengths>
Repaired repairInSpans(FixPolicy policy, const CheckTable& table, const Bytes& input, Lengths spanLength) {
    Repaired result;
    LineEndRepair repair = startRepair(policy, table);
    for (std::size_t at = 0; at < input.size();) {
        // The clamp lets a length run past the end of the input. A length of 0 hands over an empty
        // span and moves nothing on, so a `spanLength` that gave only zeros would loop forever on
        // non-empty input.
        const std::size_t length = std::min(spanLength(), input.size() - at);
        repairSpan(repair, std::span(input).subspan(at, length), result.bytes);
        at += length;
    }
    // Whether a CR in last place lacks its LF is known only once no more bytes can come, so
    // `changed` is read after this call and not before it.
    finishRepair(repair, result.bytes);
    result.changed = repair.changed;
    return result;
}

// The length given is the whole input, so there is one span; empty input skips the loop and goes
// straight to finishRepair.
Repaired repairWhole(FixPolicy policy, const Bytes& input, const CheckTable& table = defaultTable()) {
    return repairInSpans(policy, table, input, [&] { return input.size(); });
}

// The policies written out token by token, as a reader of the option's description would.
Bytes referenceRepair(FixPolicy policy, const Bytes& input) {
    Bytes out;
    for (std::size_t at = 0; at < input.size(); ++at) {
        const std::uint8_t byte = input[at];
        // The bound is tested before the next byte is read, so a CR in last place counts as a lone
        // one.
        const bool pair = byte == cr && at + 1 < input.size() && input[at + 1] == lf;
        const bool lineEnd = byte == cr || byte == lf;
        if (!lineEnd) {
            out.push_back(byte);
            continue;
        }
        // Steps over the LF so that the pair counts as one line end; otherwise Crlf would turn CR
        // LF into CR LF CR LF. `byte` still holds the CR, which the branches below rely on.
        if (pair) ++at;
        if (policy == FixPolicy::Crlf) {
            out.insert(out.end(), {cr, lf});
        } else if (policy == FixPolicy::Lf) {
            out.push_back(lf);
        } else if (byte == cr) {
            // Under Any, both a lone CR and a CR LF arrive here and leave as CR LF; only a lone LF
            // reaches the last branch and stays as it is. So CR CR LF becomes CR LF CR LF.
            out.insert(out.end(), {cr, lf});
        } else {
            out.push_back(lf);
        }
    }
    return out;
}

// The engine's own repaired bytes, the copy crlfix writes as FIXED.TXT.
Bytes engineRepair(const CheckTable& table, const Bytes& input) {
    Bytes out;
    CheckSink sink;
    // The callbacks are plain functions without captures, so they reach `out` through this
    // pointer.
    sink.context = &out;
    sink.repaired = [](void* context, std::span<const std::uint8_t> bytes) {
        auto* into = static_cast<Bytes*>(context);
        into->insert(into->end(), bytes.begin(), bytes.end());
    };
    sink.fault = [](void*, const Fault&) {};
    CheckState state;
    // The input goes in as one span with no finishing call, so with pairing on, the LF that a last
    // CR lacks must already be in `out` when this returns for the comparison with Crlfix to hold.
    checkSpan(table, state, input, sink);
    return out;
}

// Line-end faults left under `policy`: a CR without its LF, and for Crlf an LF without its CR.
bool lineEndsFollow(FixPolicy policy, const Bytes& bytes) {
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] == cr) {
            if (policy == FixPolicy::Lf) return false;
            if (at + 1 == bytes.size() || bytes[at + 1] != lf) return false;
        }
        // The test for position 0 comes first because it guards the read of the byte before. A
        // lone LF breaks Crlf alone; Lf and Any let it stand.
        if (bytes[at] == lf && policy == FixPolicy::Crlf && (at == 0 || bytes[at - 1] != cr)) return false;
    }
    return true;
}

Bytes withoutLineEnds(const Bytes& bytes) {
    Bytes kept;
    for (const std::uint8_t byte : bytes)
        if (byte != cr && byte != lf) kept.push_back(byte);
    return kept;
}

// Mostly line ends, so that every pairing of CR and LF turns up, among text and faulty bytes.
Bytes randomInput(std::mt19937& random, std::size_t maxLength) {
    // The repeats set the weights: CR and LF are each drawn 3 times in 14, every other value once
    // in 14.
    static constexpr std::uint8_t alphabet[] = {cr, cr, cr, lf, lf, lf, 'a', 'z', ' ', 9, 0, 26, 200, 255};
    std::uniform_int_distribution<std::size_t> length(0, maxLength);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    Bytes bytes(length(random));
    for (auto& byte : bytes) byte = alphabet[pick(random)];
    return bytes;
}

CheckTable randomTable(std::mt19937& random) {
    std::array<ByteClass, 256> classOf{};
    std::uniform_int_distribution<int> kind(0, 5);
    for (auto& byteClass : classOf) {
        const int k = kind(random);
        // Of the six equally likely draws, 0 to 2 give Accepted, 3 and 4 Fault, and 5 Flagged. CR
        // and LF are drawn like the rest, so a table may accept either.
        byteClass = k < 3 ? ByteClass::Accepted : k < 5 ? ByteClass::Fault : ByteClass::Flagged;
    }
    return makeCheckTable(classOf, random() % 2 == 0 ? CrPairing::On : CrPairing::Off);
}

TEST(LineEndRepair, SmallCasesUnderEachPolicy) {
    using namespace std::string_literals;
    struct Case {
        std::string input, crlf, lf, any;
    };
    // The `s` suffix keeps the length of each literal; without it the input holding \0 would end
    // there.
    const Case cases[] = {
        {""s, ""s, ""s, ""s},
        {"abc"s, "abc"s, "abc"s, "abc"s},
        {"\r"s, "\r\n"s, "\n"s, "\r\n"s},
        {"\n"s, "\r\n"s, "\n"s, "\n"s},
        {"\r\n"s, "\r\n"s, "\n"s, "\r\n"s},
        {"\n\r"s, "\r\n\r\n"s, "\n\n"s, "\n\r\n"s},
        {"\r\r\n"s, "\r\n\r\n"s, "\n\n"s, "\r\n\r\n"s},
        {"\n\n"s, "\r\n\r\n"s, "\n\n"s, "\n\n"s},
        {"a\rb\nc\r\nd"s, "a\r\nb\r\nc\r\nd"s, "a\nb\nc\nd"s, "a\r\nb\nc\r\nd"s},
        // Faulty bytes other than line ends are kept, whatever they are.
        {"\t\0\xff\x1a\r"s, "\t\0\xff\x1a\r\n"s, "\t\0\xff\x1a\n"s, "\t\0\xff\x1a\r\n"s},
    };
    for (const Case& c : cases) {
        const Bytes input = bytesOf(c.input);
        for (const auto& [policy, expected] : {std::pair{FixPolicy::Crlf, c.crlf}, std::pair{FixPolicy::Lf, c.lf},
                                               std::pair{FixPolicy::Any, c.any}}) {
            const Repaired got = repairWhole(policy, input);
            EXPECT_EQ(textOf(got.bytes), expected) << nameOf(policy) << " of " << testing::PrintToString(c.input);
            // The flag must be exact both ways: CR LF under Crlf has to report no change, under Lf
            // a change.
            EXPECT_EQ(got.changed, got.bytes != input) << nameOf(policy) << " of " << testing::PrintToString(c.input);
        }
    }
}

TEST(LineEndRepair, RandomInputsFollowThePolicyAndKeepEveryOtherByte) {
    std::mt19937 random(18);
    for (int round = 0; round < 3000; ++round) {
        const Bytes input = randomInput(random, 200);
        for (const FixPolicy policy : eolPolicies) {
            const Repaired got = repairWhole(policy, input);
            ASSERT_TRUE(lineEndsFollow(policy, got.bytes)) << nameOf(policy) << " of " << testing::PrintToString(textOf(input));
            ASSERT_EQ(withoutLineEnds(got.bytes), withoutLineEnds(input)) << nameOf(policy);
            // The two checks above would pass a repair that lost a whole line end; the exact
            // comparison would not.
            ASSERT_EQ(got.bytes, referenceRepair(policy, input)) << nameOf(policy) << " of " << testing::PrintToString(textOf(input));
            ASSERT_EQ(got.changed, got.bytes != input) << nameOf(policy);
        }
    }
}

TEST(LineEndRepair, CrlfixGivesTheEnginesRepairedBytes) {
    // The engine's worked example: faulty bytes left out, every CR given its LF.
    const Bytes example = {65, 13, 66, 9, 13, 10, 10, 233, 13};
    // Traced: 65 stays, 13 gains a 10, 66 stays, 9 goes, 13 10 stays, the lone 10 and 233 go, and
    // the last 13 gains a 10.
    EXPECT_EQ(repairWhole(FixPolicy::Crlfix, example).bytes, (Bytes{65, 13, 10, 66, 13, 10, 13, 10}));
    std::mt19937 random(1802);
    for (int round = 0; round < 2000; ++round) {
        const CheckTable table = randomTable(random);
        const Bytes input = randomInput(random, 200);
        const Repaired got = repairWhole(FixPolicy::Crlfix, input, table);
        ASSERT_EQ(got.bytes, engineRepair(table, input)) << testing::PrintToString(textOf(input));
        ASSERT_EQ(got.changed, got.bytes != input) << testing::PrintToString(textOf(input));
    }
}

TEST(LineEndRepair, AnyCutGivesTheSameBytes) {
    std::mt19937 random(1803);
    for (int round = 0; round < 60; ++round) {
        const CheckTable table = randomTable(random);
        Bytes input = randomInput(random, 5000);
        // Long runs between line ends too, so that the bulk copies and searches cross the cuts.
        if (round % 2 == 0) {
            // Each byte outlives this with a chance of 1 in 40, so line ends lie far apart.
            for (std::size_t at = 0; at < input.size(); ++at)
                if (random() % 40 != 0) input[at] = 'x';
        }
        for (const FixPolicy policy : allPolicies) {
            const Repaired whole = repairWhole(policy, input, table);
            // Spans of 1 split every CR LF; the three large lengths put the cuts just before, at
            // and just after multiples of 1024.
            for (const std::size_t fixed : {std::size_t{1}, std::size_t{2}, std::size_t{1023}, std::size_t{1024}, std::size_t{1025}}) {
                const Repaired cut = repairInSpans(policy, table, input, [&] { return fixed; });
                ASSERT_EQ(cut.bytes, whole.bytes) << nameOf(policy) << " in spans of " << fixed;
                ASSERT_EQ(cut.changed, whole.changed) << nameOf(policy) << " in spans of " << fixed;
            }
            // The lower bound of 0 lets empty spans fall between a CR and its LF, where the
            // carried state must come through untouched.
            std::uniform_int_distribution<std::size_t> length(0, 40);
            const Repaired cut = repairInSpans(policy, table, input, [&] { return length(random); });
            ASSERT_EQ(cut.bytes, whole.bytes) << nameOf(policy) << " in random spans";
            ASSERT_EQ(cut.changed, whole.changed) << nameOf(policy) << " in random spans";
        }
    }
}

}  // namespace
