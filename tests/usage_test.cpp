// SPDX-License-Identifier: BSD-2-Clause
// The usage screen, as a redirected standard output receives it.

#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {

// Compares the usage screen, byte for byte, with one expected string, and checks that string's own
// layout. This helper pads text with spaces to 59 columns, and would cut anything longer, so the
// expected lines match fixed-width records. One test runs the program with several argument lists
// against the string; the other reads only the string and runs nothing.
std::string line(const std::string& text) {
    std::string padded = text;
    padded.resize(59, ' ');
    return padded;
}

// Blank lines are a bare line end without padding, and the last padded line takes its line end
// from the run that follows it.
const std::string screen = line("CRLFIX  -- A Textfile check/fix program") + crlf +
                           line("           Copyright (C) 2026 the crlfix developers") + crlf + crlf +
                           line("Options -- Toggle with +/- (shown are defaults)") + crlf +
                           line("         /a@@@@@@@@ = Skip over ASCII characters (@= char)") + crlf +
                           line("         /s###      = Skip over ASCII values  (# = number)") + crlf +
                           line("         /f-        = Set Fix Flag               (+ = Fix)") + crlf +
                           line("         /h or /?   = Print this Screen") + crlf + crlf +
                           line("If you appreciate this program, a monetary donation is the") + crlf +
                           line("best way to show appreciation to a poor college student.") + crlf +
                           line("Mail any amount to A. N. Example, 12 Sample Street") + crlf +
                           line("                   Exampleton, EX 00000") +
                           // The empty record, the stop's line end, the message, and the close's line end.
                           crlf + crlf + backspaces + "EMAIL any comments to crlfix@example.org" + crlf +
                           crlf;

TEST(UsageScreen, IsTheSameWhateverStandsBeforeTheRequest) {
    // The request comes in either case, after '-' or '/', behind a file name and other options, or
    // joined to another option in one argument. A file name after it must change nothing.
    const std::vector<std::vector<std::string>> tails = {
        {"/h"}, {"/H"}, {"-?"}, {"/?"}, {"in.txt", "/f", "/s009", "/h", "never.txt"}, {"/x/h"}};
    for (const auto& args : tails) {
        const RunResult r = runProgram({.args = args, .files = {{"in.txt", "\x01"}}});
        EXPECT_EQ(r.out, screen) << testing::PrintToString(args);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitStatus, 0);
        // Only the input file may remain, even for the list that passes /f.
        EXPECT_EQ(r.files.size(), 1u) << "no FIXED.TXT";
    }
}

TEST(UsageScreen, OptionLinesKeepTheirColumns) {
    // The first match starts at the line's own first space, while later ones start at the line end
    // before it, hence the step of 2 below.
    for (std::size_t start = screen.find("         /"); start != std::string::npos;
         start = screen.find("\r\n         /", start + 1)) {
        const std::size_t at = screen[start] == '\r' ? start + 2 : start;
        const std::string text = screen.substr(at, 59);
        // In the /a line the slash is at column 9 and the option text ends at 18, which puts '='
        // at 20 and the closing bracket of its note at 57.
        EXPECT_EQ(text[20], '=') << text;
        // The /h line has no bracketed note to align.
        if (text.find("Print") == std::string::npos) {
            EXPECT_EQ(text[57], ')') << text;
        }
    }
}

}  // namespace
