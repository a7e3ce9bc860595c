// SPDX-License-Identifier: BSD-2-Clause
// The command-tail scan, over tails given as they would reach the program.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/commandtail.h"
#include "tests/harness/harness.h"

using namespace crlfix;

namespace {

// Checks how a command tail becomes run settings, mostly without starting the program. expectRows
// takes each table row through tailOf, which lays the text out behind a length byte, and through
// the scan into fresh settings, then compares the Parsed summary with the expected one. Rows
// therefore share no state. The remaining tests cover the step before, from arguments to tail, and
// full runs of the program.
CommandTail tailOf(const std::string& text) {
    CommandTail tail;
    tail.bytes[0] = static_cast<std::uint8_t>(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) tail.bytes[i + 1] = static_cast<std::uint8_t>(text[i]);
    // Text of 127 characters takes indexes 1 to 127, so such a tail has no closing CR and only its
    // length byte marks the end.
    if (text.size() < 127) tail.bytes[text.size() + 1] = 13;
    return tail;
}

// The tables fill this by position, so the field order matters: swapping two of the bools would
// still compile and silently change what the rows expect.
struct Parsed {
    bool haveFileName;
    std::string fileName;
    std::vector<int> accept;
    std::vector<int> flagged;
    bool flagListUsed;
    bool fixEnabled;
    bool crPairing;

    bool operator==(const Parsed&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Parsed.
// Without it a failed row would print as raw bytes.
void PrintTo(const Parsed& p, std::ostream* os) {
    *os << "name " << p.haveFileName << " '" << p.fileName << "' accept " << testing::PrintToString(p.accept)
        << " flagged " << testing::PrintToString(p.flagged) << " used " << p.flagListUsed << " fix "
        << p.fixEnabled << " crlf " << p.crPairing;
}

Parsed parse(const std::string& tail) {
    RunSettings settings;
    parseCommandTail(settings, 10, tailOf(tail));
    Parsed p{settings.haveFileName,
             std::string(settings.fileName.data(), settings.fileName.size()),
             {},
             {},
             settings.flagListUsed,
             settings.fixEnabled,
             settings.crPairing};
    // Trailing blanks go, so rows can give the bare name. For an all-blank name find_last_not_of
    // returns npos, and npos + 1 wraps to 0, which empties the string.
    p.fileName.erase(p.fileName.find_last_not_of(' ') + 1);
    for (std::int32_t i = 0; i < settings.acceptCount; ++i)
        p.accept.push_back(settings.acceptList[static_cast<std::size_t>(i)]);
    for (std::int32_t i = 0; i < settings.flagCount; ++i)
        p.flagged.push_back(settings.flagList[static_cast<std::size_t>(i)]);
    // Entries beyond the counts stay blank.
    for (std::size_t i = static_cast<std::size_t>(settings.acceptCount); i < 10; ++i)
        EXPECT_EQ(settings.acceptList[i], 32);
    // These are EXPECT checks, so a stray entry fails the test but parse still returns its result
    // for the row's own comparison.
    for (std::size_t i = static_cast<std::size_t>(settings.flagCount); i < 10; ++i)
        EXPECT_EQ(settings.flagList[i], 32);
    return p;
}

struct Row {
    // Becomes a std::string when passed to parse, so a tail containing a NUL would be cut there.
    const char* tail;
    Parsed expected;
};

void expectRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) EXPECT_EQ(parse(row.tail), row.expected) << "tail: '" << row.tail << "'";
}

const std::string name50(50, 'n');

// Digits after /s go in groups of up to three: 12345 gives 123 and 45. A printable value is
// flagged, another is accepted, and one outside 0 to 255 is dropped. Each character counts as its
// code less 48, so 1A is 10 + 17 = 27, 65/ is 650 - 1 = 649 and f+ is 540 - 5 = 535.
TEST(CommandTail, WorkedExamples) {
    expectRows({
        {"", {false, "", {}, {}, false, false, true}},
        {" report.txt /f+ /s013 /a~", {true, "report.txt", {13}, {126}, true, true, false}},
        {" /s009010 -f data.txt", {true, "data.txt", {9, 10}, {}, false, true, true}},
        {" letter.txt /s0dh /a{} -F-", {true, "letter.txt", {13}, {123, 125}, true, false, false}},
        {" /s1A /s+1 /s256 /sffh", {false, "", {27, 255}, {}, false, false, true}},
        {" /s12345", {false, "", {}, {123, 45}, true, false, true}},
        {" /s1234", {false, "", {4}, {123}, true, false, true}},
        {" /xnotes.txt /f-", {true, "notes.txt", {}, {}, false, false, true}},
        {" a.txt b.txt /s9", {true, "a.txt", {9}, {}, false, false, true}},
        {" /s65/f+", {false, "", {}, {}, false, false, true}},  // groups 65/ and f+, both too big
        {" /s 12", {true, "12", {}, {}, false, false, true}},
    });
}

// A closing h makes the group hexadecimal, so 41h and 065 both give 65. In the last row ten values
// fill the list, so 13 is not stored, yet it still turns the pairing off.
TEST(CommandTail, ValueGroups) {
    expectRows({
        {" /s13", {false, "", {13}, {}, false, false, false}},
        {" /s0 /s000 /sHh", {false, "", {0, 0, 0}, {}, false, false, true}},  // H counts 0
        {" /sh", {false, "", {}, {}, false, false, true}},
        {" /s-1 /s999", {false, "", {}, {}, false, false, true}},  // -29 and 999
        {" /s41h /s065", {false, "", {}, {65, 65}, true, false, true}},
        {" /s7fh /s127", {false, "", {127, 127}, {}, false, false, true}},
        {" /s0651", {false, "", {1}, {65}, true, false, true}},  // a last single character is a group
        {" /s0d h", {true, "h", {}, {52}, true, false, true}},   // decimal 0 and d: 100 - 48
        {" /s001002003004005006007008009010 /s013",
         {false, "", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}, false, false, false}},
    });
}

// An /a list runs to the next blank, taking / and - as plain characters. The first row lists
// twelve, 33 to 44, and only ten are kept. For /f, a bare letter or + switches the fix on, -
// switches it off, and another character leaves it as it was.
TEST(CommandTail, CharacterListsAndTheFixFlag) {
    expectRows({
        {" /a!\"#$%&'()*+,", {false, "", {}, {33, 34, 35, 36, 37, 38, 39, 40, 41, 42}, true, false, true}},
        {" /a/-x", {false, "", {}, {47, 45, 120}, true, false, true}},
        {" /a file", {true, "file", {}, {}, false, false, true}},
        {" /a\t", {false, "", {9}, {}, false, false, true}},
        {" /f", {false, "", {}, {}, false, true, true}},
        {" /fx", {false, "", {}, {}, false, false, true}},
        {" /f /fx", {false, "", {}, {}, false, true, true}},
        {" /f+ /f-", {false, "", {}, {}, false, false, true}},
        {" /f+name", {true, "name", {}, {}, false, true, true}},
        {" -", {false, "", {}, {}, false, false, true}},
        {" /a\xe9\x80\xff~",
         {false, "", {233, 128, 255}, {126}, true, false, true}},  // 128 and up: not printable
    });
}

// The first name keeps its hyphen, but in a later word the hyphen starts an option. A name of
// exactly 50 characters is the edge case: the /f right behind it has no effect, while one
// character more lets it count.
TEST(CommandTail, FileNames) {
    // The c_str() pointers refer to temporary strings that live until this whole call ends, so the
    // rows must not be moved into a variable that outlives the statement.
    expectRows({
        {(" " + name50 + "/f").c_str(), {true, name50, {}, {}, false, false, true}},
        {(" " + name50 + "x/f").c_str(), {true, name50, {}, {}, false, true, true}},
        {(" " + name50 + "xy/f").c_str(), {true, name50, {}, {}, false, true, true}},
        {" my-file.txt", {true, "my-file.txt", {}, {}, false, false, true}},
        {" caf\xe9.txt /f", {true, "caf\xe9.txt", {}, {}, false, true, true}},
        {" a.txt my-file.txt /f", {true, "a.txt", {}, {}, false, true, true}},  // -f then i: unchanged
        {" a.txt my-file.txt", {true, "a.txt", {}, {}, false, false, true}},
        {" a\tb.txt", {true, "a\tb.txt", {}, {}, false, false, true}},
        {" a.txt /f\r /s009", {true, "a.txt", {}, {}, false, true, true}},  // CR ends the scan
        {" /\r/f", {false, "", {}, {}, false, true, true}},                 // after / it is a mere letter
        {" x.txt\r/f", {true, "x.txt", {}, {}, false, false, true}},
    });
}

TEST(CommandTail, FormedFromTheArgumentsWithOneBlankEach) {
    const std::vector<std::string_view> args = {"my file.txt", "/f"};
    const CommandTail tail = makeCommandTail(args);
    EXPECT_EQ(commandTailText(tail), " my file.txt /f");
    // The text is 1 + 11 + 1 + 2 = 15 characters at indexes 1 to 15, which puts the CR at 16.
    EXPECT_EQ(tail.bytes[16], 13);
    const std::string longArgument(200, 'x');
    const std::vector<std::string_view> longArgs = {longArgument};
    // A blank and 200 characters make 201, cut to the 127 a tail can hold.
    EXPECT_EQ(commandTailText(makeCommandTail(longArgs)).size(), 127u);
}

TEST(CommandTail, ALaterWordWithAHyphenAndHCallsForTheUsageScreen) {
    const RunResult r = runProgram({.args = {"a.txt", "two-hat"}});
    EXPECT_NE(r.out.find("CRLFIX  -- A Textfile check/fix program"), std::string::npos);
    EXPECT_EQ(r.exitStatus, 0);
}

TEST(CommandTail, TheSampleFromAShell) {
    const std::string sample = sourceFile("samples/mixed.txt");
    ASSERT_FALSE(sample.empty());
    // After -c and its script, sh takes the next word as $0. The program's command words follow it
    // and become "$@", however many there are.
    std::vector<std::string> args = {"-c", "\"$@\" samples/mixed.txt /f", "sh"};
    for (const std::string& word : commandFor(crlfixPath())) args.push_back(word);
    const RunResult r =
        runProgram({.args = args, .files = {{"samples/mixed.txt", sample}}, .program = "/bin/sh"});
    // Positions count input bytes from 1. A pairing report names the byte after the lone CR, so 58
    // means a CR at 57.
    EXPECT_EQ(r.out, announcement("samples/mixed.txt") + crlf + crlf +
                         "CR/LF not in sequence : Position =        58" + crlf +
                         "Char(  9) at position        78" + crlf + "Char( 10) at position       106" + crlf +
                         "Char(  7) at position       127" + crlf + "Char(233) at position       151" + crlf +
                         backspaces + crlf);
    // The expected copy is derived from the sample by the same repairs. If the sample loses one of
    // the searched phrases, find returns npos and replace throws std::out_of_range.
    std::string repaired = sample;
    for (const char dropped : {'\t', '\x07', '\xe9'}) std::erase(repaired, dropped);
    repaired.replace(repaired.find("\nthen"), 1, "");              // the bare LF is reported and dropped
    repaired.replace(repaired.find("return\r"), 7, "return\r\n");  // the lone CR gains its LF
    EXPECT_EQ(r.files.at("FIXED.TXT"), repaired);
    EXPECT_EQ(r.exitStatus, 0);
}

}  // namespace
