// SPDX-License-Identifier: BSD-2-Clause
// crlscan's plain-text shortcut against checkSpan alone: the plain text each finder passes over,
// with the rest checked by checkSpan, earns the same faults in the same order and leaves the same
// state, and the LFs it counts are the LFs it passed over; for each table shape it is built for,
// each width this processor runs, each fault at every place across the 64-byte words, and random
// input cut into random spans.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/ascii.h"
#include "engine/engine.h"
#include "engine/plain.h"
#include "tests/harness/engine_reference.h"

using namespace engine;

namespace {

using Bytes = std::vector<std::uint8_t>;

// `lfAccepted` repeats what the table was built with, so that a test can pick its cases without
// looking into the table.
struct TableCase {
    const char* name;
    CheckTable table;
    bool lfAccepted = false;  // a lone LF passes
};

// CR is a fault by class in every table made here and can pass only as part of a CR LF with
// pairing on.
CheckTable tableOf(bool utf8, bool highAccepted, CrPairing pairing, bool lfAccepted) {
    std::array<ByteClass, 256> classOf{};
    for (std::size_t value = 0; value < 256; ++value) {
        const bool accepted = isPrintable(static_cast<std::uint8_t>(value)) || (highAccepted && value >= 128);
        classOf[value] = accepted ? ByteClass::Accepted : ByteClass::Fault;
    }
    // Has to follow the loop, which has just marked LF a fault along with the other controls.
    if (lfAccepted) classOf[lf] = ByteClass::Accepted;
    return makeCheckTable(classOf, pairing, utf8 ? Utf8Check::On : Utf8Check::Off);
}

// Every shape a finder is built for.
std::vector<TableCase> shapedTables() {
    // The names tell which line ends pass: "CR LF or LF" is pairing on with LF accepted, "LF" is
    // pairing off with LF accepted, and "no line end" is neither.
    std::vector<TableCase> tables;
    const auto add = [&](const char* name, bool utf8, bool high, CrPairing pairing, bool lfAccepted) {
        tables.push_back({name, tableOf(utf8, high, pairing, lfAccepted), lfAccepted});
    };
    add("bytes, CR LF", false, false, CrPairing::On, false);
    add("bytes, CR LF or LF", false, false, CrPairing::On, true);
    add("bytes, LF", false, false, CrPairing::Off, true);
    add("bytes, no line end", false, false, CrPairing::Off, false);
    add("high bytes accepted, CR LF", false, true, CrPairing::On, false);
    add("high bytes accepted, LF", false, true, CrPairing::Off, true);
    add("UTF-8, CR LF", true, false, CrPairing::On, false);
    add("UTF-8, CR LF or LF", true, false, CrPairing::On, true);
    add("UTF-8, LF", true, false, CrPairing::Off, true);
    add("UTF-8, no line end", true, false, CrPairing::Off, false);
    return tables;
}

struct Finder {
    std::string name;
    PlainTextFinder find;
};

// A null finder means that width is not to be had for this table here, and it is left out. The
// list may be empty; the loops over it then check nothing.
std::vector<Finder> findersFor(const CheckTable& table) {
    std::vector<Finder> finders;
    if (const PlainTextFinder find = plainTextFor(table, PlainWidth::Avx2)) finders.push_back({"AVX2", find});
    if (const PlainTextFinder find = plainTextFor(table, PlainWidth::Avx512))
        finders.push_back({"AVX-512", find});
    return finders;
}

// The finder under test and what it passed over, for the span checker below.
PlainTextFinder finderUnderTest = nullptr;
// These three are globals because a span checker's fixed parameters leave no room for them. This
// one only grows, so a test that reads it must first set it to 0.
std::size_t plainPassed = 0;
// The most bytes checkSpan gets before the finder is asked again. It must not be 0: where the
// finder passes over nothing, the loop below would then never move on.
std::size_t exactPiece = 1024;

// The shortcut as crlscan takes it: plain text passed over, then a piece through checkSpan.
void checkSpanWithPlain(const CheckTable& table, CheckState& state, std::span<const std::uint8_t> bytes,
                        const CheckSink& sink) {
    while (!bytes.empty()) {
        // The finder needs the state as well as the bytes, since a CR pending from the span before
        // decides whether the first byte here can be plain.
        const PlainText found = finderUnderTest(bytes.data(), bytes.size(), state);
        // Checked before `first`, which is undefined for a count past the end of the span. A
        // failed assertion leaves this function only; the test goes on.
        ASSERT_LE(found.size, bytes.size());
        const auto plain = bytes.first(found.size);
        ASSERT_EQ(found.lfs, std::count(plain.begin(), plain.end(), lf));
        // Moves the state over the bytes that checkSpan never sees, so that the positions of later
        // faults still count them.
        passPlainText(table, state, plain);
        plainPassed += found.size;
        bytes = bytes.subspan(found.size);
        // At least one byte goes through checkSpan whenever any are left, so each turn makes
        // progress even when the finder stops at once.
        const std::size_t piece = std::min(bytes.size(), exactPiece);
        checkSpan(table, state, bytes.first(piece), sink);
        bytes = bytes.subspan(piece);
    }
}

// The faults of both ways, the state's end shown by finishCheck's fault, the last of them.
void expectSameFaults(const CheckTable& table, const Finder& finder, const Bytes& input,
                      const std::vector<std::size_t>& lengths) {
    // Must be set before the second run below, which calls whatever finder stands here.
    finderUnderTest = finder.find;
    const CheckResults expected = checkInSpans(checkSpan, table, input, lengths);
    const CheckResults got = checkInSpans(checkSpanWithPlain, table, input, lengths);
    // Only faults are compared: passPlainText is given no sink, so the shortcut hands out no
    // repaired bytes for the text it passes over.
    ASSERT_EQ(got.faults, expected.faults) << finder.name << ", " << input.size() << " bytes";
}

const Bytes filler = [] {
    const std::string line = "plain text, a line of it\r\n";
    Bytes bytes;
    while (bytes.size() < 256) bytes.insert(bytes.end(), line.begin(), line.end());
    // Four 64-byte words. The line has 26 bytes, so ten of them make 260 and the cut takes the
    // last "it" and its CR LF: the filler ends in text, with no CR left open.
    bytes.resize(256);
    return bytes;
}();

struct Piece {
    const char* name;
    Bytes bytes;
};

// What a word may hold that is not plain, or plain only with the byte after it.
const std::vector<Piece> pieces = {
    {"lone CR", {cr, 'a'}},
    {"CR at the end", {cr}},
    {"CR LF", {cr, lf}},
    {"lone LF", {'a', lf, 'b'}},
    {"CR CR LF", {cr, cr, lf}},
    {"tab", {'\t'}},
    {"DEL", {127}},
    {"NUL", {0}},
    {"two-byte character", {0xc3, 0xa9}},
    {"three-byte character", {0xe4, 0xb8, 0xad}},
    {"four-byte character", {0xf0, 0x9f, 0x98, 0x80}},
    {"highest character", {0xf4, 0x8f, 0xbf, 0xbf}},
    {"C1 control", {0xc2, 0x85}},
    {"overlong", {0xc0, 0x80}},
    {"surrogate", {0xed, 0xa0, 0x80}},
    {"above U+10FFFF", {0xf4, 0x90, 0x80, 0x80}},
    {"lone continuation", {0x80}},
    {"cut three-byte", {0xe4, 0xb8}},
    {"cut four-byte", {0xf0, 0x9f, 0x98}},
    {"starts none", {0xff}},
    {"C1 lead at the end", {0xc1}},
    {"character then CR", {0xe4, 0xb8, 0xad, cr}},
};

TEST(PlainText, EachPieceAtEveryPlaceAcrossWords) {
    // Span lengths from the start of the input; the empty list is the input whole. {63} cuts one
    // byte before the end of a word, {65, 1} makes a span of a single byte, and {3, 61} cuts at 3
    // and again at 64.
    const std::vector<std::vector<std::size_t>> cuts = {{}, {64}, {63}, {65, 1}, {130}, {3, 61}};
    for (const TableCase& tableCase : shapedTables()) {
        for (const Finder& finder : findersFor(tableCase.table)) {
            for (const Piece& piece : pieces) {
                // The last place has the piece end with the input, so a lone CR or a cut character
                // is also tried with nothing after it.
                for (std::size_t at = 0; at + piece.bytes.size() <= filler.size(); ++at) {
                    Bytes input = filler;
                    // The piece overwrites and the size stays 256, so it may also break a line end
                    // of the filler: a tab at 24 replaces the first CR and leaves the LF at 25
                    // alone.
                    std::copy(piece.bytes.begin(), piece.bytes.end(),
                              input.begin() + static_cast<std::ptrdiff_t>(at));
                    for (const auto& lengths : cuts) {
                        SCOPED_TRACE(std::string(tableCase.name) + ": " + piece.name + " at " +
                                     std::to_string(at));
                        expectSameFaults(tableCase.table, finder, input, lengths);
                    }
                }
            }
        }
    }
}

// The fragments of text that are plain under the table: with no hit, or a CR LF pair it passes.
std::vector<Bytes> plainFragments(const CheckTable& table) {
    const std::vector<Bytes> all = {
        {'w', 'o', 'r', 'd', ' '}, {cr, lf}, {lf}, {0xc3, 0xa9}, {0xe4, 0xb8, 0xad},
        {0xf0, 0x9f, 0x98, 0x80}};
    std::vector<Bytes> plain;
    for (const Bytes& fragment : all) {
        // The pair is asked about on its own because CR is a fault by class, so judging the
        // fragment byte by byte would turn it away even where the pair passes.
        const bool pair = fragment == Bytes{cr, lf} && table.pairing == CrPairing::On;
        if (pair || std::none_of(fragment.begin(), fragment.end(),
                                 [&](std::uint8_t byte) { return table.hit[byte]; }))
            plain.push_back(fragment);
    }
    return plain;
}

// A fragment of random input: mostly plain text, now and then anything.
void appendFragment(std::mt19937& random, const std::vector<Bytes>& plain, Bytes& out, unsigned faultOdds) {
    // Both ends are included, so 0 comes up once in `faultOdds` + 1 draws: every second fragment
    // for 1, one in 2049 for 2048.
    std::uniform_int_distribution<unsigned> odds(0, faultOdds);
    if (odds(random) != 0) {
        // `plain` must not be empty, or size() - 1 would wrap round to a huge index.
        const Bytes& chosen = plain[std::uniform_int_distribution<std::size_t>(0, plain.size() - 1)(random)];
        out.insert(out.end(), chosen.begin(), chosen.end());
        return;
    }
    if (random() % 3 == 0) {
        out.push_back(static_cast<std::uint8_t>(random()));
        return;
    }
    const Piece& piece = pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
}

TEST(PlainText, RandomInputInRandomSpans) {
    std::mt19937 random(20261225);
    for (const TableCase& tableCase : shapedTables()) {
        const std::vector<Bytes> plain = plainFragments(tableCase.table);
        for (const Finder& finder : findersFor(tableCase.table)) {
            plainPassed = 0;
            std::size_t checked = 0;
            for (int round = 0; round < 300; ++round) {
                // Runs through the powers of two from 1 to 2048, from input thick with faults to
                // input with long plain stretches.
                const unsigned faultOdds = 1U << (round % 12);
                Bytes input;
                const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 9000)(random);
                while (input.size() < size) appendFragment(random, plain, input, faultOdds);
                std::vector<std::size_t> lengths;
                for (std::size_t cut = 0; cut < input.size();) {
                    // Half the spans are shorter than 130 bytes, about two words, and may be
                    // empty; the others run to 4999. The last length may reach past the end of the
                    // input.
                    const std::size_t length = random() % 2 == 0 ? random() % 130 : random() % 5000;
                    lengths.push_back(length);
                    cut += length;
                }
                // Odd rounds take pieces of 1 to 200 bytes, so the finder starts again at any
                // offset, even inside a character or between a CR and its LF.
                exactPiece = round % 2 == 0 ? 1024 : 1 + random() % 200;
                SCOPED_TRACE(std::string(tableCase.name) + ", round " + std::to_string(round));
                expectSameFaults(tableCase.table, finder, input, lengths);
                checked += input.size();
            }
            // Else the shortcut was hardly taken, and the test shows little.
            EXPECT_GT(plainPassed, checked / 4) << tableCase.name << ", " << finder.name;
        }
    }
    // Put back because the value is global and the other tests count on it, in whatever order they
    // run.
    exactPiece = 1024;
}

// Plain text of whole words is passed over to its end, but for a last byte the next one tells.
TEST(PlainText, PassesOverCleanText) {
    Bytes clean;
    while (clean.size() < 4096) {
        // Nine bytes, which share no factor with 64, so over the 4104 bytes made here the
        // character and the CR LF fall at every place in a word and across its edges.
        for (const std::uint8_t byte : Bytes{'a', 'b', ' ', 0xe4, 0xb8, 0xad, 'c', cr, lf})
            clean.push_back(byte);
    }
    for (const TableCase& tableCase : shapedTables()) {
        const bool utf8 = tableCase.table.utf8 == Utf8Check::On;
        const bool crLf = tableCase.table.pairing == CrPairing::On;
        // The text holds both a multi-byte character and CR LF, so it is plain only under tables
        // that pass both.
        if (!utf8 || !crLf) continue;
        for (const Finder& finder : findersFor(tableCase.table)) {
            SCOPED_TRACE(std::string(tableCase.name) + ", " + finder.name);
            const PlainText found = finder.find(clean.data(), clean.size(), CheckState{});
            const std::size_t words = clean.size() / 64 * 64;
            // Here 4104 bytes hold 64 whole words, 4096 bytes, so at least 4095 must be passed
            // over; the 8 left may stay for checkSpan.
            EXPECT_GE(found.size, words - 1);
            EXPECT_EQ(found.lfs,
                      std::count(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(found.size), lf));
            CheckState pending;
            pending.pendingCr = true;
            // The text starts with 'a', so a pending CR lacks its LF. That fault is checkSpan's to
            // report, and the finder must pass over nothing.
            EXPECT_EQ(finder.find(clean.data(), clean.size(), pending).size, 0U);
            // One byte short of a word: the finder takes no part of it.
            EXPECT_EQ(finder.find(clean.data(), 63, CheckState{}).size, 0U);
        }
    }
}

// Long runs of text whose LFs fall at the same place in every vector, as blank lines or lines
// of 8, 16 or 32 bytes do: each place's count goes past what one byte of a counter holds.
TEST(PlainText, CountsTheLfsOfLongRunsThatRepeatAtOnePlace) {
    // Each length divides 64, so an LF comes back at the same offset in every 64-byte word.
    const std::vector<std::pair<const char*, std::string>> lines = {
        {"blank lines", "\n"},
        {"lines of 8 bytes", "abcdefg\n"},
        {"lines of 32 bytes", std::string(31, 'x') + "\n"},
        {"CR LF lines of 32 bytes", std::string(30, 'x') + "\r\n"},
    };
    for (const auto& [what, line] : lines) {
        // In 32-byte vectors, 127 and 129 words are 254 and 258 vectors, on either side of the 255
        // a byte can hold. In 64-byte vectors it is the 1000 words that go past it; the 17 bytes
        // more leave a tail shorter than a word.
        for (const std::size_t size :
             {std::size_t{64 * 127}, std::size_t{64 * 129}, std::size_t{64 * 1000 + 17}}) {
            Bytes text;
            while (text.size() < size) text.insert(text.end(), line.begin(), line.end());
            text.resize(size);
            for (const TableCase& tableCase : shapedTables()) {
                const bool crLf = tableCase.table.pairing == CrPairing::On;
                const bool lfAlone = line.find('\r') == std::string::npos;
                // Lines ending in LF alone need a table that accepts a lone LF, those with CR LF
                // one with pairing on; under other tables the text is not plain and the size
                // expected below would not be reached.
                if (lfAlone ? !tableCase.lfAccepted : !crLf) continue;
                for (const Finder& finder : findersFor(tableCase.table)) {
                    SCOPED_TRACE(std::string(what) + ", " + std::to_string(size) + " bytes, " +
                                 tableCase.name + ", " + finder.name);
                    const PlainText found = finder.find(text.data(), text.size(), CheckState{});
                    EXPECT_GE(found.size, size / 64 * 64 - 1);
                    EXPECT_EQ(
                        found.lfs,
                        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(found.size), lf));
                }
            }
        }
    }
}

TEST(PlainText, FindersOnlyForTheShapesTheyAreBuiltFor) {
#if defined(CHECK_ENGINE_X86_VECTOR)
    // Asked at run time, since a build with the vector code may run on a processor without AVX2.
    // There only the null results further down are checked.
    if (__builtin_cpu_supports("avx2")) {
        for (const TableCase& tableCase : shapedTables())
            EXPECT_NE(choosePlainText(tableCase.table), nullptr) << tableCase.name;
    }
#endif
    std::array<ByteClass, 256> classOf{};
    for (std::size_t value = 0; value < 256; ++value)
        classOf[value] =
            isPrintable(static_cast<std::uint8_t>(value)) ? ByteClass::Accepted : ByteClass::Fault;
    // This and the tables after it start from the same printable-only classes and change one
    // thing, so each null result below can be laid to that change.
    std::array<ByteClass, 256> tab = classOf;
    tab['\t'] = ByteClass::Accepted;
    std::array<ByteClass, 256> flagged = classOf;
    flagged['#'] = ByteClass::Flagged;
    std::array<ByteClass, 256> latin1 = classOf;
    // 0x80 to 0x9f stay faults, so only part of the high half is accepted, unlike the shapes that
    // take all of it from 128 up.
    for (std::size_t value = 0xa0; value < 256; ++value) latin1[value] = ByteClass::Accepted;
    std::array<ByteClass, 256> crAccepted = classOf;
    crAccepted[cr] = ByteClass::Accepted;
    // The first differs from the "UTF-8, CR LF" shape only in its paired CR, which shows that this
    // setting alone is enough to rule a finder out.
    const std::vector<TableCase> others = {
        {"paired CR a fault", makeCheckTable(classOf, CrPairing::On, Utf8Check::On, PairedCr::Fault)},
        {"tab accepted", makeCheckTable(tab, CrPairing::On)},
        {"printable flagged", makeCheckTable(flagged, CrPairing::On, Utf8Check::On)},
        {"Latin-1", makeCheckTable(latin1, CrPairing::On)},
        {"CR accepted", makeCheckTable(crAccepted, CrPairing::Off)},
    };
    // Null is how choosePlainText says that no finder fits, so a caller must test for it before
    // calling the result.
    for (const TableCase& tableCase : others)
        EXPECT_EQ(choosePlainText(tableCase.table), nullptr) << tableCase.name;
}

}  // namespace
