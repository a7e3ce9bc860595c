// SPDX-License-Identifier: BSD-2-Clause
// The engine under UTF-8: each kind of ill-formed sequence at every cut and at every place in a
// block, the engine against its one-byte reference and against Python's own decoder over random
// input cut into random spans, and the vector validators against the plain one.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ascii.h"
#include "engine/engine.h"
#include "engine/scan.h"
#include "engine/utf8.h"
#include "tests/harness/engine_reference.h"

using namespace engine;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Printable ASCII accepted, the other values below 128 faults, CR pairing on, UTF-8 above.
CheckTable utf8Table(CrPairing pairing = CrPairing::On, bool asciiAccepted = false) {
    std::array<ByteClass, 256> classOf{};
    for (std::size_t value = 0; value < 256; ++value) {
        const bool printable = isPrintable(static_cast<std::uint8_t>(value));
        classOf[value] = printable || asciiAccepted ? ByteClass::Accepted : ByteClass::Fault;
    }
    return makeCheckTable(classOf, pairing, Utf8Check::On);
}

Fault utf8Fault(std::int64_t position, Bytes bytes, FaultKind kind = FaultKind::Utf8) {
    Fault fault{kind, bytes[0], ByteClass::Fault, position};
    if (kind == FaultKind::Character)
        fault.value = static_cast<std::uint8_t>((bytes[0] & 0x1f) << 6 | (bytes[1] & 0x3f));
    fault.length = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), fault.bytes.begin());
    return fault;
}

CheckResults checkCut(const CheckTable& table, const Bytes& input, const std::vector<std::size_t>& lengths,
                      SpanChecker checker = checkSpan) {
    return checkInSpans(checker, table, input, lengths);
}

struct KindCase {
    const char* name;
    Bytes input;
    // Each fault as the positions and bytes of its subpart, in the input alone.
    std::vector<Fault> faults;
    Bytes repaired;
};

void PrintTo(const KindCase& kind, std::ostream* out) {
    *out << kind.name;
}

Fault pairingAt(std::int64_t position, std::uint8_t value) {
    return Fault{FaultKind::Pairing, value, isPrintable(value) ? ByteClass::Accepted : ByteClass::Fault,
                 position};
}

// The kinds of a decoder stress test, each written for this check: what is valid at the edges
// of each length, and every way a sequence can be ill-formed.
const std::vector<KindCase> kindCases = {
    {"edges of each length",
     {0xc2, 0xa0, 0xdf, 0xbf, 0xe0, 0xa0, 0x80, 0xef, 0xbf, 0xbf, 0xf0, 0x90, 0x80, 0x80, 0xf4, 0x8f, 0xbf,
      0xbf},
     {},
     {0xc2, 0xa0, 0xdf, 0xbf, 0xe0, 0xa0, 0x80, 0xef, 0xbf, 0xbf, 0xf0, 0x90, 0x80, 0x80, 0xf4, 0x8f, 0xbf,
      0xbf}},
    {"byte-order mark at the start", {0xef, 0xbb, 0xbf, 'a'}, {}, {0xef, 0xbb, 0xbf, 'a'}},
    {"C1 controls",
     {0xc2, 0x80, 'a', 0xc2, 0x9f, 0xc2, 0xa0},
     {utf8Fault(1, {0xc2, 0x80}, FaultKind::Character), utf8Fault(4, {0xc2, 0x9f}, FaultKind::Character)},
     {'a', 0xc2, 0xa0}},
    {"overlong two bytes",
     {0xc0, 0xaf, 0xc1, 0xbf},
     {utf8Fault(1, {0xc0}), utf8Fault(2, {0xaf}), utf8Fault(3, {0xc1}), utf8Fault(4, {0xbf})},
     {}},
    {"overlong three bytes",
     {0xe0, 0x80, 0xaf, 0xe0, 0x9f, 0xbf},
     {utf8Fault(1, {0xe0}), utf8Fault(2, {0x80}), utf8Fault(3, {0xaf}), utf8Fault(4, {0xe0}),
      utf8Fault(5, {0x9f}), utf8Fault(6, {0xbf})},
     {}},
    {"overlong four bytes",
     {0xf0, 0x8f, 0xbf, 0xbf},
     {utf8Fault(1, {0xf0}), utf8Fault(2, {0x8f}), utf8Fault(3, {0xbf}), utf8Fault(4, {0xbf})},
     {}},
    {"surrogates, alone and paired",
     {0xed, 0xa0, 0x80, 0xed, 0xbf, 0xbf, 0xed, 0x9f, 0xbf},
     {utf8Fault(1, {0xed}), utf8Fault(2, {0xa0}), utf8Fault(3, {0x80}), utf8Fault(4, {0xed}),
      utf8Fault(5, {0xbf}), utf8Fault(6, {0xbf})},
     {0xed, 0x9f, 0xbf}},
    {"above U+10FFFF",
     {0xf4, 0x90, 0x80, 0x80, 0xf5, 0x80},
     {utf8Fault(1, {0xf4}), utf8Fault(2, {0x90}), utf8Fault(3, {0x80}), utf8Fault(4, {0x80}),
      utf8Fault(5, {0xf5}), utf8Fault(6, {0x80})},
     {}},
    {"lone continuations",
     {'a', 0x80, 0xbf, 0xe2, 0x82, 0xac, 0x80},
     {utf8Fault(2, {0x80}), utf8Fault(3, {0xbf}), utf8Fault(7, {0x80})},
     {'a', 0xe2, 0x82, 0xac}},
    {"five- and six-byte leads",
     {0xf8, 0x88, 0x80, 0xfc, 0x84},
     {utf8Fault(1, {0xf8}), utf8Fault(2, {0x88}), utf8Fault(3, {0x80}), utf8Fault(4, {0xfc}),
      utf8Fault(5, {0x84})},
     {}},
    {"FE and FF",
     {0xfe, 'a', 0xff, 0xfe, 0xff},
     {utf8Fault(1, {0xfe}), utf8Fault(3, {0xff}), utf8Fault(4, {0xfe}), utf8Fault(5, {0xff})},
     {'a'}},
    {"truncated before ASCII",
     {0xe2, 0x82, 'a', 0xf0, 0x9f, 0x98, 'b', 0xc3, 'c'},
     {utf8Fault(1, {0xe2, 0x82}), utf8Fault(4, {0xf0, 0x9f, 0x98}), utf8Fault(8, {0xc3})},
     {'a', 'b', 'c'}},
    {"truncated before another lead",
     {0xe2, 0x82, 0xc3, 0xa9, 0xf0, 0x9f, 0xe2, 0x82, 0xac},
     {utf8Fault(1, {0xe2, 0x82}), utf8Fault(5, {0xf0, 0x9f})},
     {0xc3, 0xa9, 0xe2, 0x82, 0xac}},
    {"truncated at the end", {'a', 0xf0, 0x9f, 0x98}, {utf8Fault(2, {0xf0, 0x9f, 0x98})}, {'a'}},
    {"truncated by a line end",
     {0xe2, 0x82, 13, 10, 0xd0, 13, 'x'},
     {utf8Fault(1, {0xe2, 0x82}), utf8Fault(5, {0xd0}), pairingAt(7, 'x')},
     {13, 10, 13, 10, 'x'}},
    {"a lead before a lone CR at the end",
     {0xd0, 0xb0, 0xd0, 13},
     {utf8Fault(3, {0xd0}), Fault{FaultKind::Pairing, 0, ByteClass::Fault, 5}},
     {0xd0, 0xb0, 13, 10}},
    {"a control inside a character",
     {0xe2, 9, 0xac},
     {utf8Fault(1, {0xe2}), Fault{FaultKind::Byte, 9, ByteClass::Fault, 2}, utf8Fault(3, {0xac})},
     {}},
};

Fault shifted(Fault fault, std::int64_t by) {
    fault.position += by;
    return fault;
}

class Kinds : public ::testing::TestWithParam<KindCase> {};

// Each kind after a run of ASCII that puts it across every vector and block edge, cut at every
// byte of it, fed whole and one byte a span: the same faults and repaired bytes.
TEST_P(Kinds, GiveTheirFaultsAtEveryCutAndPlace) {
    const KindCase& kind = GetParam();
    const CheckTable table = utf8Table();
    for (const std::size_t before : {0U, 1U, 29U, 31U, 62U, 63U, 64U, 1019U, 1021U, 1022U, 1023U, 1024U}) {
        Bytes input(before, 'a');
        input.insert(input.end(), kind.input.begin(), kind.input.end());
        // Text after it, so that the vector forms see it, unless it is the end.
        const bool atEnd = std::string(kind.name).find("end") != std::string::npos;
        const std::size_t after = atEnd ? 0 : 100;
        input.insert(input.end(), after, 'b');
        std::vector<Fault> faults;
        for (const Fault& fault : kind.faults)
            faults.push_back(shifted(fault, static_cast<std::int64_t>(before)));
        Bytes repaired(before, 'a');
        repaired.insert(repaired.end(), kind.repaired.begin(), kind.repaired.end());
        repaired.insert(repaired.end(), after, 'b');
        const std::string where = std::string(kind.name) + " after " + std::to_string(before);
        const CheckResults whole = checkCut(table, input, {});
        ASSERT_EQ(whole.faults, faults) << where;
        ASSERT_EQ(whole.repaired, repaired) << where;
        const CheckResults reference = checkCut(table, input, {}, checkSpanOneByOne);
        ASSERT_EQ(reference.faults, faults) << where;
        ASSERT_EQ(reference.repaired, repaired) << where;
        for (std::size_t cut = before; cut <= before + kind.input.size(); ++cut) {
            const CheckResults two = checkCut(table, input, {cut});
            ASSERT_EQ(two.faults, faults) << where << " cut at " << cut;
            ASSERT_EQ(two.repaired, repaired) << where << " cut at " << cut;
        }
        const CheckResults bytes = checkCut(table, input, std::vector<std::size_t>(input.size(), 1));
        ASSERT_EQ(bytes.faults, faults) << where << " one byte a span";
        ASSERT_EQ(bytes.repaired, repaired) << where << " one byte a span";
    }
}

INSTANTIATE_TEST_SUITE_P(Utf8, Kinds, ::testing::ValuesIn(kindCases), [](const auto& test) {
    std::string name;
    for (const char c : std::string(test.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    return name;
});

// Pieces of text: valid characters of each length, C1 controls, each ill-formed kind, ASCII and
// line ends, often a CR LF, so that random input holds every kind at random cuts.
const std::vector<Bytes> pieces = {
    {'a'},
    {'z', 'q'},
    {' '},
    {13, 10},
    {13, 10},
    {13},
    {10},
    {9},
    {0},
    {127},
    {0xd0, 0xbf},
    {0xd1, 0x8f},
    {0xc2, 0xa0},
    {0xc3, 0xa9},
    {0xe4, 0xb8, 0xad},
    {0xe6, 0x96, 0x87},
    {0xef, 0xbb, 0xbf},
    {0xef, 0xbf, 0xbd},
    {0xf0, 0x9f, 0x98, 0x80},
    {0xf4, 0x8f, 0xbf, 0xbf},
    {0xc2, 0x85},
    {0xc2, 0x9f},
    {0xc0, 0xaf},
    {0xe0, 0x80, 0xaf},
    {0xf0, 0x80, 0x80, 0xaf},
    {0xed, 0xa0, 0x80},
    {0xed, 0xbf, 0xbf},
    {0xf4, 0x90, 0x80, 0x80},
    {0xf5},
    {0x80},
    {0xbf},
    {0xe2, 0x82},
    {0xf0, 0x9f, 0x98},
    {0xc3},
    {0xf8, 0x88, 0x80, 0x80, 0x80},
    {0xfc},
    {0xfe},
    {0xff},
};

Bytes randomInput(std::mt19937& random, std::size_t pieceCount) {
    Bytes input;
    // Often long stretches of valid text, so that whole blocks take the vector path; a third of
    // the time nothing else, so that whole blocks are plain text.
    const auto kind = random() % 3;
    while (pieceCount-- > 0) {
        const bool valid = kind == 2 || (kind == 1 && random() % 20 != 0);
        const std::size_t piece = valid ? 10 + random() % 10 : random() % pieces.size();
        input.insert(input.end(), pieces[piece].begin(), pieces[piece].end());
        if (kind != 0 && random() % 8 == 0) input.insert(input.end(), {'x', 13, 10});
    }
    return input;
}

std::vector<std::size_t> randomLengths(std::mt19937& random, std::size_t size) {
    std::vector<std::size_t> lengths;
    for (std::size_t total = 0; total < size; total += lengths.back())
        lengths.push_back(random() % 3 == 0 ? 1 + random() % 4 : 1 + random() % 1500);
    return lengths;
}

std::string hexOf(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// Python's decoder, with an error handler that records each range it replaces: the maximal
// subparts. Its faults for each input: the subparts and the C1 controls, each at its first
// byte; and the text with both left out.
constexpr const char* pythonDecoder = R"(
import codecs, json, sys
ranges = []
def record(error):
    ranges.append((error.start, error.end))
    return ('\ufffd', error.end)
codecs.register_error('ranges', record)
for line in open(sys.argv[1]):
    data = bytes.fromhex(line.strip())
    ranges.clear()
    text = data.decode('utf-8', 'ranges')
    faults, kept, at, next_range = [], bytearray(), 0, 0
    for char in text:
        if next_range < len(ranges) and ranges[next_range][0] == at and char == '\ufffd':
            start, end = ranges[next_range]
            faults.append(['utf8', start + 1, end - start])
            at, next_range = end, next_range + 1
            continue
        encoded = char.encode('utf-8')
        if 0x80 <= ord(char) <= 0x9f:
            faults.append(['character', at + 1, 2])
        else:
            kept += encoded
        at += len(encoded)
    print(json.dumps({'faults': faults, 'kept': kept.hex()}))
)";

// The engine cut into random spans, its one-byte reference and Python's decoder agree on every
// fault and on the repaired bytes, all ASCII accepted so that only UTF-8 faults remain.
TEST(Utf8Differential, EngineReferenceAndPythonAgreeOverRandomCuts) {
    std::mt19937 random(2026);
    const CheckTable table = utf8Table(CrPairing::Off, true);
    std::vector<Bytes> inputs;
    for (int round = 0; round < 300; ++round)
        inputs.push_back(randomInput(random, random() % 4 == 0 ? 2000 : 1 + random() % 60));
    char name[] = "/tmp/crlscan-utf8-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(name);
        for (const Bytes& input : inputs) out << hexOf(input) << '\n';
    }
    const std::string command = "python3 -c \"$CRLSCAN_PY\" " + std::string(name);
    setenv("CRLSCAN_PY", pythonDecoder, 1);
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string answer;
    char chunk[65536];
    for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) answer.append(chunk, got);
    ASSERT_EQ(pclose(pipe), 0);
    std::remove(name);
    std::istringstream lines(answer);
    for (std::size_t round = 0; round < inputs.size(); ++round) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << "python answered " << round << " inputs";
        const nlohmann::json decoded = nlohmann::json::parse(line);
        const Bytes& input = inputs[round];
        std::vector<Fault> expected;
        for (const auto& item : decoded["faults"]) {
            const auto position = item[1].get<std::int64_t>();
            const Bytes bytes(input.begin() + position - 1,
                              input.begin() + position - 1 + item[2].get<std::int64_t>());
            expected.push_back(
                utf8Fault(position, bytes, item[0] == "utf8" ? FaultKind::Utf8 : FaultKind::Character));
        }
        Bytes kept;
        const std::string hex = decoded["kept"];
        for (std::size_t at = 0; at < hex.size(); at += 2)
            kept.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
        const CheckResults cut = checkCut(table, input, randomLengths(random, input.size()));
        ASSERT_EQ(cut.faults, expected) << "input " << round << ": " << hexOf(input);
        ASSERT_EQ(cut.repaired, kept) << "input " << round;
        const CheckResults reference =
            checkCut(table, input, randomLengths(random, input.size()), checkSpanOneByOne);
        ASSERT_EQ(reference.faults, expected) << "input " << round;
        ASSERT_EQ(reference.repaired, kept) << "input " << round;
    }
}

// Any table under UTF-8 (accepted controls, flagged characters, CR pairing off), the fast path
// and the exact path mixed in one input: the engine against its one-byte reference, a CR at
// every cut.
TEST(Utf8Differential, EngineMatchesTheOneByteFormOverRandomTables) {
    std::mt19937 random(5);
    for (int round = 0; round < 400; ++round) {
        std::array<ByteClass, 256> classOf{};
        const auto kind = random() % 3;
        for (std::size_t value = 0; value < 128; ++value) {
            const bool printable = isPrintable(static_cast<std::uint8_t>(value));
            classOf[value] = printable ? ByteClass::Accepted : ByteClass::Fault;
            if (kind == 1) classOf[value] = static_cast<ByteClass>(random() % 3);
        }
        if (kind == 2) classOf[10] = ByteClass::Accepted;
        const CrPairing pairing = random() % 4 == 0 ? CrPairing::Off : CrPairing::On;
        // Now and then the check of LF line ends, each CR LF's CR a fault.
        const PairedCr pairedCr = random() % 3 == 0 ? PairedCr::Fault : PairedCr::Passes;
        const CheckTable table = makeCheckTable(classOf, pairing, Utf8Check::On, pairedCr);
        Bytes input = randomInput(random, 1 + random() % 1500);
        std::vector<std::size_t> lengths = randomLengths(random, input.size());
        std::size_t at = 0;
        for (const std::size_t length : lengths) {
            at += length;
            if (at < input.size() && random() % 2 == 0) input[at - 1] = 13;
        }
        const CheckResults expected = checkCut(table, input, {}, checkSpanOneByOne);
        const CheckResults whole = checkCut(table, input, {});
        const CheckResults cut = checkCut(table, input, lengths);
        ASSERT_EQ(whole.faults, expected.faults) << "round " << round;
        ASSERT_EQ(whole.repaired, expected.repaired) << "round " << round;
        ASSERT_EQ(cut.faults, expected.faults) << "round " << round;
        ASSERT_EQ(cut.repaired, expected.repaired) << "round " << round;
    }
}

// The forms a processor without AVX2 runs: the plain validator, no plain test, the SSE2 scan
// (or the plain one) of the controls; the engine with them against its one-byte reference.
TEST(Utf8Differential, FormsWithoutAvx2MatchTheOneByteForm) {
    std::vector<BlockScanner> scanners = {findHitsScalar};
#if defined(CHECK_ENGINE_X86_VECTOR)
    scanners.push_back(findHitsSse2);
#endif
    std::mt19937 random(17);
    for (int round = 0; round < 300; ++round) {
        CheckTable table = utf8Table(random() % 4 == 0 ? CrPairing::Off : CrPairing::On);
        if (random() % 2 == 0) {  // a control accepted: the lookup instead of the controls' test
            std::array<ByteClass, 256> classOf = table.classOf;
            classOf[9] = ByteClass::Accepted;
            table = makeCheckTable(classOf, table.pairing, Utf8Check::On);
        }
        table.scanner = scanners[random() % scanners.size()];
        table.validator = validUtf8Scalar;
        table.plainPrefix = nullptr;
        Bytes input = randomInput(random, 1 + random() % 1500);
        for (auto n = random() % 4; n > 0 && !input.empty(); --n)
            input[random() % input.size()] = static_cast<std::uint8_t>(random());
        const CheckResults expected = checkCut(table, input, {}, checkSpanOneByOne);
        const CheckResults cut = checkCut(table, input, randomLengths(random, input.size()));
        ASSERT_EQ(cut.faults, expected.faults) << "round " << round;
        ASSERT_EQ(cut.repaired, expected.repaired) << "round " << round;
    }
}

#if defined(CHECK_ENGINE_X86_VECTOR)
// Under UTF-8 the scan marks no byte above 127: the vector forms' test of the controls against
// the plain form.
TEST(Utf8Scan, VectorFormsMarkTheControlsAsThePlainForm) {
    std::vector<BlockScanner> scanners = {findHitsSse2};
    if (__builtin_cpu_supports("avx2")) scanners.push_back(findHitsAvx2);
    std::mt19937 random(23);
    for (int round = 0; round < 2000; ++round) {
        const CheckTable table = utf8Table(random() % 4 == 0 ? CrPairing::Off : CrPairing::On);
        ASSERT_TRUE(table.hitsAreControls);
        Bytes block = randomInput(random, 1 + random() % 400);
        block.resize(std::min<std::size_t>(block.size(), 1 + random() % 1024));
        // Any value here and there, every control among them in time.
        for (auto n = random() % 4; n > 0; --n)
            block[random() % block.size()] = static_cast<std::uint8_t>(random());
        HitMask expected;
        findHitsScalar(block.data(), block.size(), table, expected);
        for (const BlockScanner scanner : scanners) {
            HitMask hits;
            scanner(block.data(), block.size(), table, hits);
            for (std::size_t word = 0; word < std::size(hits.words); ++word)
                ASSERT_EQ(hits.words[word], expected.words[word]) << "round " << round << " word " << word;
        }
    }
}
#endif

// Plain text by hand: valid after the held sequence, every control a CR or LF of a pair within
// the block, no CR last, none pending, at least 64 bytes.
bool plainByHand(const Bytes& block, const CheckState& state) {
    if (block.size() < 64 || state.pendingCr || block.back() == cr) return false;
    if (!validUtf8Scalar(block.data(), block.size(), state)) return false;
    for (std::size_t at = 0; at < block.size(); ++at) {
        const std::uint8_t byte = block[at];
        if (byte == lf && (at == 0 || block[at - 1] != cr)) return false;
        if (byte == cr && (at + 1 == block.size() || block[at + 1] != lf)) return false;
        if ((byte < 32 && byte != cr && byte != lf) || byte == 127) return false;
    }
    return true;
}

// The plain prefix by hand: the longest run of whole chunks from the start (the last may be
// short) that is plain.
std::size_t plainPrefixByHand(const Bytes& span, const CheckState& state) {
    std::size_t longest = 0;
    for (std::size_t end = std::min(span.size(), plainChunk);;
         end = std::min(span.size(), end + plainChunk)) {
        if (plainByHand(Bytes(span.begin(), span.begin() + static_cast<std::ptrdiff_t>(end)), state))
            longest = end;
        if (end == span.size()) return longest;
    }
}

#if defined(CHECK_ENGINE_X86_VECTOR)
TEST(Utf8Validator, VectorFormsAnswerAsThePlainForm) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
    std::mt19937 random(3);
    // The prefixes a state can hold: a lead, and a lead with its next bytes.
    const std::vector<Bytes> held = {{},
                                     {},
                                     {0xc2},
                                     {0xc3},
                                     {0xe0},
                                     {0xed},
                                     {0xe2, 0x82},
                                     {0xf0},
                                     {0xf4},
                                     {0xf0, 0x9f},
                                     {0xf0, 0x9f, 0x98}};
    for (int round = 0; round < 4000; ++round) {
        Bytes block = randomInput(random, 1 + random() % 400);
        // Often one chunk, so that the plain prefix is all or nothing; sometimes several.
        if (random() % 4 == 0) {
            for (auto more = random() % 4; more > 0; --more) {
                const Bytes next = randomInput(random, 1 + random() % 400);
                block.insert(block.end(), next.begin(), next.end());
            }
        } else {
            block.resize(std::min<std::size_t>(block.size(), random() % 3 == 0 ? 1024 : 1 + random() % 1024));
        }
        // Any value, or a control, here and there.
        for (auto n = random() % 3; n > 0; --n) {
            const auto control = random() % 33;
            block[random() % block.size()] = static_cast<std::uint8_t>(random() % 2 == 0 ? random()
                                                                       : control == 32   ? 127
                                                                                         : control);
        }
        CheckState state;
        const Bytes& prefix = random() % 2 == 0 ? held[0] : held[random() % held.size()];
        std::copy(prefix.begin(), prefix.end(), state.held.begin());
        state.heldCount = static_cast<std::uint8_t>(prefix.size());
        state.pendingCr = prefix.empty() && random() % 8 == 0;
        ASSERT_EQ(validUtf8Avx2(block.data(), block.size(), state),
                  validUtf8Scalar(block.data(), block.size(), state))
            << "round " << round << ": " << hexOf(prefix) << " | " << hexOf(block);
        ASSERT_EQ(plainUtf8PrefixAvx2(block.data(), block.size(), state), plainPrefixByHand(block, state))
            << "round " << round << ": " << hexOf(prefix) << " | " << hexOf(block);
    }
}
#endif

// Every byte value alone, and after each lead, against the plain validator: the lookup tables
// hold every pair of bytes right.
TEST(Utf8Validator, EveryPairOfBytesAsThePlainForm) {
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            Bytes block(100, 'a');
            block[70] = static_cast<std::uint8_t>(first);
            block[71] = static_cast<std::uint8_t>(second);
            // Completed, when the two begin a longer sequence, so that only the pair decides.
            const std::size_t length = sequenceLength(block[70]);
            for (std::size_t at = 72; at < 70 + length; ++at) block[at] = 0x80 | 0x10;
            const CheckState state;
            const bool expected = validUtf8Scalar(block.data(), block.size(), state);
            const CheckResults results = checkCut(utf8Table(CrPairing::Off, true), block, {});
            ASSERT_EQ(results.faults.empty(), expected) << first << " " << second;
            ASSERT_EQ(results.faults,
                      checkCut(utf8Table(CrPairing::Off, true), block, {}, checkSpanOneByOne).faults)
                << first << " " << second;
        }
    }
}

}  // namespace
