// SPDX-License-Identifier: BSD-2-Clause
// The check driver: prompt, announcement, the two opens and the stop messages.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/harness/harness.h"

namespace fs = std::filesystem;

namespace {

// Bytes 1 to 9 are A, CR, B, TAB, CR, LF, LF, 233 and CR. The B at 3 shows that the CR before it
// has no LF, so the sequence report names position 3 and not 2. The LF at 7 follows another LF and
// is reported as character 10, while the CR that ends the input at 9 brings no report.
const std::string workedExample = "A\rB\t\r\n\n\xe9\r";

TEST(CheckDriver, WorkedExampleWithAndWithoutTheFixFlag) {
    const std::string console = announcement("TEST.TXT") + crlf + crlf +
                                "CR/LF not in sequence : Position =         3" + crlf +
                                "Char(  9) at position         4" + crlf + "Char( 10) at position         7" +
                                crlf + "Char(233) at position         8" + crlf + normalEnd;
    const RunResult fixed = runProgram({.args = {"TEST.TXT", "/f"}, .files = {{"TEST.TXT", workedExample}}});
    EXPECT_EQ(fixed.out, console);
    EXPECT_EQ(fixed.files.at("FIXED.TXT"), "A\r\nB\r\n\r\n");
    EXPECT_EQ(fixed.files.at("TEST.TXT"), workedExample);
    EXPECT_EQ(fixed.exitStatus, 0);

    // The same input without /f must give the same console text, so the flag adds the copy and
    // changes nothing in the reports.
    const RunResult checked = runProgram({.args = {"TEST.TXT"}, .files = {{"TEST.TXT", workedExample}}});
    EXPECT_EQ(checked.out, console);
    EXPECT_FALSE(checked.files.count("FIXED.TXT"));
}

TEST(CheckDriver, ANameTypedAtThePromptIsAnnouncedAsTypedAndOpened) {
    const std::string fifty(50, 'n');
    struct Case {
        std::string typed;
        // The control byte at position 2 brings a report, which shows that the right file was
        // opened and read.
        std::string file;  // holds "x" and byte 1
        std::string announced;
    };
    const Case cases[] = {
        {"TEST.TXT\n", "TEST.TXT", "TEST.TXT"},
        // Cut to fifty characters; the rest of the line is never read.
        {fifty + "-ignored\n", fifty, fifty},
        // Announced with its blanks, opened without them.
        {"  a.txt  \n", "a.txt", "  a.txt  "},
    };
    for (const Case& c : cases) {
        // With no args the name has to come from standard input, after the prompt.
        const RunResult r = runProgram({.input = c.typed, .files = {{c.file, "x\x01"}}});
        EXPECT_EQ(r.out, prompt + crlf + announcement(c.announced) + crlf + crlf +
                             "Char(  1) at position         2" + crlf + normalEnd)
            << c.typed;
        EXPECT_EQ(r.exitStatus, 0) << c.typed;
    }
}

TEST(CheckDriver, AnInputThatCannotBeOpenedStopsWithCannotOpenFile) {
    const RunResult missing = runProgram({.args = {"missing.txt", "/f"}});
    EXPECT_EQ(missing.out, announcement("missing.txt") + crlf + crlf + cannotOpen);
    EXPECT_TRUE(missing.files.empty());  // FIXED.TXT is opened only after the input
    // A stop message ends the run with status 0; it is not a run-time failure, which ends with 1.
    EXPECT_EQ(missing.exitStatus, 0);
}

TEST(CheckDriver, ACopyThatCannotBeOpenedStopsBeforeAnyReport) {
    const RunResult r = runProgram(
        {.args = {"in.txt", "/f"}, .files = {{"in.txt", "\x01\x02"}}, .prepare = [](const std::string& dir) {
             // A directory under the copy's name makes the second open fail after the input's has
             // succeeded. Both input bytes would be reported if the check began, so their absence
             // from the output shows that the stop comes first.
             fs::create_directory(dir + "/FIXED.TXT");
         }});
    EXPECT_EQ(r.out, announcement("in.txt") + crlf + crlf + cannotOpen);
    EXPECT_EQ(r.exitStatus, 0);
}

// The name FIXED.TXT is refused as input under /f, where it would also be the copy; without the
// flag there is nothing to collide with.
TEST(CheckDriver, FixedTxtIsReadLikeAnyInputWithoutTheFixFlag) {
    const RunResult r = runProgram({.args = {"FIXED.TXT"}, .files = {{"FIXED.TXT", "\x7f"}}});
    EXPECT_EQ(r.out,
              announcement("FIXED.TXT") + crlf + crlf + "Char(127) at position         1" + crlf + normalEnd);
    EXPECT_EQ(r.files.at("FIXED.TXT"), "\x7f");
}

}  // namespace
