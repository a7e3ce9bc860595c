// SPDX-License-Identifier: BSD-2-Clause
// Console records, the console line read, and the console's share of the end of a run.

#include <gtest/gtest.h>

#include "io/console.h"
#include "tests/harness/harness.h"

using namespace crlfix;

namespace {

const std::string sampleInput = "A\tB\rC";  // byte 9 at 2, a lone CR whose next byte is at 5
const std::string byteReport9at2 = "Char(  9) at position         2";
const std::string pairingAt5 = "CR/LF not in sequence : Position =         5";

TEST(ConsoleRecords, RedirectedRunWritesTheLineEndsInFrontOfEachRecord) {
    const RunResult r = runProgram({.args = {"TEST.TXT"}, .files = {{"TEST.TXT", sampleInput}}});
    const std::string expected = announcement("TEST.TXT") + crlf + crlf + byteReport9at2 + crlf + pairingAt5 +
                                 crlf + backspaces + crlf;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.out.size(), 159u);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
}

TEST(ConsoleRecords, InteractiveRunSharesOneLineStateAndClosesOnHandleZero) {
    SKIP_UNDER_WINE(notUnderWine::terminal);
    struct Case {
        const char* typed;
        std::string afterAnnouncement;
    };
    // The read ends the prompt's line, so the announcement follows the echo directly; the
    // console's close at the exit ends the last line on handle 0, the same terminal.
    const Case cases[] = {
        {"TEST.TXT\n", byteReport9at2 + crlf + pairingAt5 + crlf + backspaces + crlf + crlf},
        {"missing.txt\n", cannotOpen + crlf},
    };
    for (const Case& c : cases) {
        const RunResult r = runProgram({.files = {{"TEST.TXT", sampleInput}},
                                        .terminal = true,
                                        .typed = {{"(Include .FOR)\r\n", c.typed}}});
        std::string name = c.typed;
        name.pop_back();
        EXPECT_EQ(r.out, prompt + crlf + c.typed + announcement(name) + crlf + crlf + c.afterAnnouncement)
            << name;
        EXPECT_EQ(r.exitStatus, 0) << name;
    }
}

// The two streams share one line state only when both are character devices. Apart, the read
// writes no line end and the announcement's record ends the prompt's line; shared, the read ends
// it. A read that fails leaves the last statement a write, so the console's close ends the open
// line on standard output.
TEST(ConsoleRecords, OneLineStateOnlyWhenBothStreamsAreDevices) {
    SKIP_UNDER_WINE(notUnderWine::terminal);
    const std::string endOfInput = failureReport("6501", "READ", "CON", "end of file encountered");
    const std::string checked = announcement("TEST.TXT") + crlf + crlf + byteReport9at2 + crlf + pairingAt5 +
                                crlf + backspaces + crlf;
    struct Case {
        const char* what;
        InputKind input;
        std::string typed;
        bool terminalOutput;
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int exitStatus;
    };
    const Case cases[] = {
        {"a name piped in, output on a terminal",
         InputKind::Bytes,
         "TEST.TXT\n",
         true,
         {},
         prompt + crlf + checked,
         "",
         0},
        {"an empty pipe, output on a terminal", InputKind::Bytes, "", true, {}, prompt + crlf, endOfInput, 1},
        // /dev/null is a character device too: one line state, whose read writes a line end first.
        {"/dev/null, output on a terminal",
         InputKind::DevNull,
         "",
         true,
         {},
         prompt + crlf + crlf,
         endOfInput,
         1},
        {"/dev/null, output to a pipe", InputKind::DevNull, "", false, {}, prompt + crlf, endOfInput, 1},
        // The closing line end to a read-only handle 0 is refused, and that is no failure.
        {"/dev/null, output on a terminal, a good run",
         InputKind::DevNull,
         "",
         true,
         {"TEST.TXT"},
         checked,
         "",
         0},
    };
    for (const Case& c : cases) {
        const RunResult r = runProgram({.args = c.args,
                                        .input = c.typed,
                                        .inputKind = c.input,
                                        .files = {{"TEST.TXT", sampleInput}},
                                        .terminalOutput = c.terminalOutput});
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.exitStatus, c.exitStatus) << c.what;
    }
}

TEST(ConsoleRecords, FormatIntegerRightJustifiesOrFillsWithAsterisks) {
    struct Case {
        std::int64_t value;
        int width;
        const char* text;
    };
    const Case cases[] = {
        {9, 3, "  9"},
        {0, 3, "  0"},
        {255, 3, "255"},
        {-5, 3, " -5"},
        {1000, 3, "***"},
        {5, 10, "         5"},
        {2147483647, 10, "2147483647"},
        {-2147483648LL, 10, "**********"},  // eleven characters
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatInteger(c.value, c.width), c.text) << c.value << " in " << c.width;
    }
}

// The probe reads lines with the console read and shows each one as "[field]".
RunResult readLines(int count, const std::string& input) {
    return runProgram(
        {.args = {"read-lines", std::to_string(count)}, .input = input, .program = probePath()});
}

// The same with the lines typed at a terminal, each once the terminal shows its cue.
RunResult readLinesAtTerminal(int count, std::vector<std::pair<std::string, std::string>> typed) {
    return runProgram({.args = {"read-lines", std::to_string(count)},
                       .program = probePath(),
                       .terminal = true,
                       .typed = std::move(typed)});
}

std::string field(const std::string& text) {
    std::string padded = text;
    padded.resize(50, ' ');
    return "[" + padded + "]";
}

const std::string fifty = "12345678901234567890123456789012345678901234567890";

TEST(ConsoleReadLine, FillsTheFieldFromAPipe) {
    struct Case {
        const char* what;
        std::string input;
        std::string shown;
    };
    const Case cases[] = {
        {"short line padded", "a.txt\n", field("a.txt")},
        {"CR LF line end", "a.txt\r\n", field("a.txt")},
        {"exactly fifty", fifty + "\n", field(fifty)},
        {"longer line cut", fifty + "XYZ\n", field(fifty)},
        {"no line end from a file", "name", field("name")},
        {"Ctrl-Z and NUL at the end of the fill dropped", std::string("abc\x1a\0", 5), field("abc")},
        {"empty line is no end of input", "\r\n", field("")},
        {"tab kept", "a\tb\n", field("a\tb")},
        {"a line longer than the buffer, no line end", std::string(200, 'x'), field(std::string(50, 'x'))},
        {"exactly one buffer, no line end", std::string(132, 'y'), field(std::string(50, 'y'))},
    };
    for (const Case& c : cases) {
        const RunResult r = readLines(1, c.input);
        EXPECT_EQ(r.out, c.shown + crlf + "done" + crlf + crlf) << c.what;  // the last statement wrote
        EXPECT_EQ(r.exitStatus, 0) << c.what;
    }
}

TEST(ConsoleReadLine, FromAPipeTheNextLineStaysForTheNextRead) {
    const RunResult r = readLines(2, fifty + "rest of the first line\nsecond\n");
    EXPECT_EQ(r.out, field(fifty) + crlf + field("second") + crlf + "done" + crlf + crlf);
}

TEST(ConsoleReadLine, EndOfInputIsFailure6501) {
    const std::string report = failureReport("6501", "READ", "CON", "end of file encountered");
    const std::string inputs[] = {"", "\x1a", std::string("\0\x1a", 2), "abc\x1a\r\n"};
    for (const std::string& input : inputs) {
        const RunResult r = readLines(1, input);
        EXPECT_EQ(r.err, report) << testing::PrintToString(input);
        EXPECT_EQ(r.out, "") << testing::PrintToString(input);
        EXPECT_EQ(r.exitStatus, 1);
    }
}

TEST(ConsoleReadLine, FromATerminalTheRestOfALongLineIsDiscarded) {
    SKIP_UNDER_WINE(notUnderWine::terminal);
    const RunResult r = readLinesAtTerminal(2, {{"", fifty + "tail\n"}, {"]\r\n", "next\n"}});
    EXPECT_EQ(r.out, fifty + "tail\n" + field(fifty) + crlf + "next\n" + field("next") + crlf + "done" +
                         crlf + crlf);
    EXPECT_EQ(r.exitStatus, 0);
}

TEST(ConsoleReadLine, TerminalLineOf132BytesWithoutLineEndIsFailure6407) {
    SKIP_UNDER_WINE(notUnderWine::terminal);
    const RunResult r = readLinesAtTerminal(1, {{"", std::string(200, 'z') + "\n"}});
    EXPECT_EQ(r.err, failureReport("6407", "READ", "CON", "terminal buffer overflow"));
    EXPECT_EQ(r.exitStatus, 1);
}

TEST(ConsoleReadLine, CtrlDAtATerminalIsTheEndOfInput) {
    SKIP_UNDER_WINE(notUnderWine::terminal);
    const RunResult r = readLinesAtTerminal(1, {{"", "\x04"}});
    EXPECT_EQ(r.err, failureReport("6501", "READ", "CON", "end of file encountered"));
    EXPECT_EQ(r.exitStatus, 1);
}

TEST(ConsoleRecords, RefusedWriteToStandardOutputIsFailure6422) {
    const RunResult r =
        runProgram({.args = {"TEST.TXT", "/f"}, .files = {{"TEST.TXT", "x"}}, .stdoutPath = "/dev/full"});
    EXPECT_EQ(r.err, failureReport("6422", "WRITE", "CON", "no space left on device"));
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_FALSE(r.files.count("FIXED.TXT"));  // the announcement fails before any open
}

}  // namespace
