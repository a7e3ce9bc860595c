// SPDX-License-Identifier: BSD-2-Clause
// The usage screen, as a redirected standard output receives it, with the donation address and
// contact this build was configured with.

#include <gtest/gtest.h>

#include <sstream>

#include "cmdline/usage_address.h"
#include "tests/harness/harness.h"

namespace {

std::string line(const std::string& text) {
    std::string padded = text;
    padded.resize(59, ' ');
    return padded;
}

const std::string screen =
    line("CRLFIX  -- A Textfile check/fix program") + crlf +
    line("           Copyright (C) 2026 the crlfix developers") + crlf + crlf +
    line("Options -- Toggle with +/- (shown are defaults)") + crlf +
    line("         /a@@@@@@@@ = Skip over ASCII characters (@= char)") + crlf +
    line("         /s###      = Skip over ASCII values  (# = number)") + crlf +
    line("         /f-        = Set Fix Flag               (+ = Fix)") + crlf +
    line("         /h or /?   = Print this Screen") + crlf + crlf +
    line("If you appreciate this program, a monetary donation is the") + crlf +
    line("best way to show appreciation to a poor college student.") + crlf +
    line("Mail any amount to " + std::string(donationAddress)) + crlf + line(std::string(donationTownLine)) +
    // The empty record, the stop's line end, the message, and the close's line end.
    crlf + crlf + backspaces + "EMAIL any comments to " + std::string(contactEmail) + crlf + crlf;

TEST(UsageScreen, IsTheSameWhateverStandsBeforeTheRequest) {
    const std::vector<std::vector<std::string>> tails = {
        {"/h"}, {"/H"}, {"-?"}, {"/?"}, {"in.txt", "/f", "/s009", "/h", "never.txt"}, {"/x/h"}};
    for (const auto& args : tails) {
        const RunResult r = runProgram({.args = args, .files = {{"in.txt", "\x01"}}});
        EXPECT_EQ(r.out, screen) << testing::PrintToString(args);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.files.size(), 1u) << "no FIXED.TXT";
    }
}

// The program's own screen, line by line: eleven lines of 59 characters between the empty
// ones, and the option lines' equals signs and closing parentheses in their columns.
TEST(UsageScreen, OptionLinesKeepTheirColumns) {
    const RunResult r = runProgram({.args = {"/h"}});
    std::vector<std::string> lines;
    for (std::size_t start = 0, end = 0; (end = r.out.find(crlf, start)) != std::string::npos;
         start = end + 2)
        lines.push_back(r.out.substr(start, end - start));
    ASSERT_EQ(lines.size(), 16u) << r.out;
    for (const std::size_t empty : {2u, 8u, 13u}) EXPECT_EQ(lines[empty], "") << "line " << empty + 1;
    for (std::size_t i = 0; i < 13; ++i) {
        if (i != 2 && i != 8) {
            EXPECT_EQ(lines[i].size(), 59u) << lines[i];
        }
    }
    for (std::size_t i = 4; i <= 7; ++i) {
        EXPECT_EQ(lines[i].substr(0, 10), "         /") << lines[i];
        EXPECT_EQ(lines[i][20], '=') << lines[i];
        if (i < 7) {
            EXPECT_EQ(lines[i].substr(57), ") ") << lines[i];
        }
    }
    EXPECT_EQ(lines[11].substr(0, 19), "Mail any amount to ");
}

}  // namespace
