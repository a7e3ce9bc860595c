// SPDX-License-Identifier: BSD-2-Clause
// crlscan's line-end policies end to end: --eol=consistent, --fix=POLICY as the policy checked,
// --fix=consistent by the majority of a file's line ends, and the one record of a file whose
// every line end is of the other style.
#include <gtest/gtest.h>

#include "tests/crlscan/crlscan_harness.h"

namespace {

// The check's block: a line end across its edge is decided by the byte before the block.
constexpr std::size_t checkBlock = 128 * 1024;

struct CheckCase {
    const char* name;
    std::vector<std::string> args;
    std::string content;
    std::string out;
};

void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

class LineEndChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(LineEndChecks, ReportEachLineEndOfTheOtherStyle) {
    const CheckCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.emplace_back("f.txt");
    const RunResult run = runCrlscan(args, {{"f.txt", c.content}});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, c.out.empty() ? 0 : 1);
}

const std::string longLine(checkBlock - 1, 'x');

INSTANTIATE_TEST_SUITE_P(
    Consistent, LineEndChecks,
    ::testing::Values(
        // The first line end sets the style, whichever it is.
        CheckCase{
            "first LF", {"--eol=consistent"}, "a\nb\r\nc\n", "f.txt:2:2: error: byte 13 (cr) not allowed\n"},
        CheckCase{"first CR LF",
                  {"--eol=consistent"},
                  "a\r\nb\nc\r\n",
                  "f.txt:2:2: error: byte 10 (lf) not allowed\n"},
        CheckCase{"all LF", {"--eol=consistent"}, "a\nb\n", ""},
        CheckCase{"all CR LF", {"--eol=consistent"}, "a\r\nb\r\n", ""},
        // A lone CR is no style: a pairing fault under either, and the LF after it sets LF.
        CheckCase{"lone CR first",
                  {"--eol=consistent"},
                  "a\rb\nc\r\n",
                  "f.txt:1:3: error: CR not followed by LF\nf.txt:2:2: error: byte 13 (cr) not allowed\n"},
        CheckCase{"lone CR under CR LF",
                  {"--eol=consistent"},
                  "a\r\nb\rc\r\n",
                  "f.txt:2:3: error: CR not followed by LF\n"},
        CheckCase{"CR CR LF under LF",
                  {"--eol=consistent"},
                  "a\nb\r\r\n",
                  "f.txt:2:3: error: CR not followed by LF\nf.txt:2:3: error: byte 13 (cr) not allowed\n"},
        CheckCase{"no line end", {"--eol=consistent"}, "abc", ""},
        CheckCase{
            "only a lone CR", {"--eol=consistent"}, "ab\r", "f.txt:1:4: error: CR not followed by LF\n"},
        CheckCase{"empty", {"--eol=consistent"}, "", ""},
        // The first line end across the check's block edge, its CR the last byte of a block.
        CheckCase{"CR LF across a block",
                  {"--eol=consistent"},
                  longLine + "\r\na\n",
                  "f.txt:2:2: error: byte 10 (lf) not allowed\n"},
        CheckCase{"LF after a block",
                  {"--eol=consistent"},
                  longLine + "x\na\r\n",
                  "f.txt:2:2: error: byte 13 (cr) not allowed\n"},
        // Other faults are as under any policy.
        CheckCase{"bytes",
                  {"--eol=consistent"},
                  "\ta\nb\x01\n",
                  "f.txt:1:1: error: byte 9 (tab) not allowed\n"
                  "f.txt:2:2: error: byte 1 (soh) not allowed\n"},
        CheckCase{"bytes after",
                  {"--eol=consistent"},
                  "a\r\n\x7f\n",
                  "f.txt:2:1: error: byte 127 (del) not allowed\n"
                  "f.txt:2:2: error: byte 10 (lf) not allowed\n"}),
    [](const auto& test) {
        std::string name = test.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

struct RepairCase {
    std::vector<std::string> args;
    std::string before;
    std::string after;
    std::string err;  // the rewritten file named, or nothing
};

void PrintTo(const RepairCase& c, std::ostream* out) {
    printArgs(c.args, out);
    *out << testing::PrintToString(c.before);
}

class LineEndRepairs : public ::testing::TestWithParam<RepairCase> {};

TEST_P(LineEndRepairs, RewriteToTheStyleOfTheFile) {
    const RepairCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-q", "f.txt"});
    const RunResult run = runCrlscan(args, {{"f.txt", c.before}});
    EXPECT_TRUE(run.files.at("f.txt") == c.after) << testing::PrintToString(run.files.at("f.txt"));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");  // -q: rewritten files are not named
    EXPECT_EQ(run.exitStatus, c.before == c.after && c.err.empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Consistent, LineEndRepairs,
    ::testing::Values(
        // Most line ends win, whichever comes first.
        RepairCase{{"--fix=consistent"}, "a\nb\r\nc\r\n", "a\r\nb\r\nc\r\n", "CR LF"},
        RepairCase{{"--fix=consistent"}, "a\r\nb\nc\n", "a\nb\nc\n", "LF"},
        // A tie goes to LF.
        RepairCase{{"--fix=consistent"}, "a\r\nb\n", "a\nb\n", "LF"},
        // Lone CRs are rewritten too, never counted: two CR LF against one LF.
        RepairCase{{"--fix=consistent"}, "a\rb\rc\r\nd\r\ne\n", "a\r\nb\r\nc\r\nd\r\ne\r\n", "CR LF"},
        RepairCase{{"--fix=consistent"}, "a\r\rb\n", "a\n\nb\n", "LF"},
        // With no line end but lone CRs: LF.
        RepairCase{{"--fix=consistent"}, "a\rb", "a\nb", "LF"},
        // A clean file of either style is left alone.
        RepairCase{{"--fix=consistent"}, "a\r\nb\r\n", "a\r\nb\r\n", ""},
        RepairCase{{"--fix=consistent"}, "a\nb\n", "a\nb\n", ""},
        // A bare --fix repairs to the policy checked.
        RepairCase{{"--eol=consistent", "--fix"}, "a\nb\r\nc\r\n", "a\r\nb\r\nc\r\n", "CR LF"},
        // --fix=lf makes a clean CR LF file LF.
        RepairCase{{"--fix=lf"}, "a\r\nb\r\n", "a\nb\n", "LF"},
        RepairCase{{"--fix=lf", "--eol=lf"}, "a\r\n", "a\n", "LF"},
        RepairCase{{"--fix=crlf"}, "a\nb\r\n", "a\r\nb\r\n", "CR LF"}));

TEST(ConsistentRepair, NamesTheStyleItCameTo) {
    RunResult run = runCrlscan({"--fix=consistent", "a.txt", "b.txt"},
                               {{"a.txt", "1\r\n2\r\n3\n"}, {"b.txt", "1\n2\r\n"}});
    EXPECT_EQ(run.out,
              "a.txt:3:2: error: byte 10 (lf) not allowed\nb.txt:2:2: error: byte 13 (cr) not allowed\n");
    EXPECT_EQ(
        run.err,
        "crlscan: a.txt: rewritten with CR LF line ends\ncrlscan: b.txt: rewritten with LF line ends\n");
    EXPECT_EQ(run.files.at("a.txt"), "1\r\n2\r\n3\r\n");
    EXPECT_EQ(run.files.at("b.txt"), "1\n2\n");
    // The count needs every line end, however soon the report stops.
    run = runCrlscan({"--fix=consistent", "-m1", "a.txt"}, {{"a.txt", "1\n2\r\n3\r\n"}});
    EXPECT_EQ(run.out, "a.txt:2:2: error: byte 13 (cr) not allowed\n");
    EXPECT_EQ(run.files.at("a.txt"), "1\r\n2\r\n3\r\n");
}

// Standard input is read once: it keeps the style of its first line end.
TEST(ConsistentRepair, StandardInputTakesItsFirstLineEnd) {
    RunResult run = runCrlscan({"--fix=consistent"}, {}, "a\r\nb\nc\n");
    EXPECT_EQ(run.out, "a\r\nb\r\nc\r\n");
    EXPECT_EQ(run.err, "-:2:2: error: byte 10 (lf) not allowed\n-:3:2: error: byte 10 (lf) not allowed\n");
    run = runCrlscan({"--fix=consistent", "-q"}, {}, "a\rb\nc\r\n");
    EXPECT_EQ(run.out, "a\nb\nc\n");
    EXPECT_EQ(run.exitStatus, 1);
}

// --fix=POLICY checks by POLICY, as --eol=POLICY does; crlfix's repair by crlf.
TEST(FixPolicy, ChecksByItsPolicy) {
    struct Case {
        std::string policy;
        std::string in;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"lf", "a\r\n", "a\n", "-:1:2: error: byte 13 (cr) not allowed\n"},
        {"crlf", "a\n", "a\r\n", "-:1:2: error: byte 10 (lf) not allowed\n"},
        {"crlfix", "a\nb\r\n", "ab\r\n", "-:1:2: error: byte 10 (lf) not allowed\n"},
        {"any", "a\nb\r\nc\r", "a\nb\r\nc\r\n", "-:3:3: error: CR not followed by LF\n"},
        {"consistent", "a\nb\n", "a\nb\n", ""},
    };
    for (const Case& c : cases) {
        const RunResult run = runCrlscan({"--fix=" + c.policy}, {}, c.in);
        EXPECT_TRUE(run.out == c.out) << c.policy << ": " << testing::PrintToString(run.out);
        EXPECT_EQ(run.err, c.err) << c.policy;
        EXPECT_EQ(run.exitStatus, c.err.empty() ? 0 : 1) << c.policy;
    }
}

TEST(FixPolicy, ThatDiffersFromTheEolIsAUsageError) {
    const std::vector<std::vector<std::string>> refused = {
        {"--eol=lf", "--fix=crlf"},   {"--fix=lf", "--eol=crlf"},  // in either order
        {"--eol=lf", "--fix=crlfix"}, {"--eol=any", "--fix=crlfix"}, {"--eol=crlf", "--fix=consistent"},
    };
    for (const auto& args : refused) {
        const RunResult run = runCrlscan(args, {}, "a\r\n");
        EXPECT_EQ(run.exitStatus, 2) << args[0] << ' ' << args[1];
        EXPECT_EQ(run.out, "");
    }
    const RunResult run = runCrlscan({"--eol=lf", "--fix=crlf", "-"}, {}, "a\r\n");
    EXPECT_EQ(run.err,
              "crlscan: --eol=lf and --fix=crlf ask for different line ends\n"
              "Try 'crlscan --help' for more information.\n");
    // The same policy twice, and crlfix's repair with crlf, are fine.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--eol=crlf", "--fix=crlfix"},
                                                                  {"--eol=lf", "--fix=lf"},
                                                                  {"--fix=consistent", "--eol=consistent"}}) {
        const RunResult fine = runCrlscan(args, {}, "a\r\n");
        EXPECT_NE(fine.exitStatus, 2) << args[0] << ' ' << args[1] << fine.err;
    }
}

struct GroupCase {
    const char* name;
    std::vector<std::string> args;
    std::string content;
    std::string out;
};

void PrintTo(const GroupCase& c, std::ostream* out) {
    *out << c.name;
}

class GroupedLineEnds : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupedLineEnds, AreOneRecordAtTheFirst) {
    const GroupCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.emplace_back("f.txt");
    const RunResult run = runCrlscan(args, {{"f.txt", c.content}});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, GroupedLineEnds,
    ::testing::Values(
        // Other faults keep their place, before and after the record.
        GroupCase{"crlf",
                  {},
                  "\ta\nb\nc\x01\n",
                  "f.txt:1:1: error: byte 9 (tab) not allowed\n"
                  "f.txt:1:3: error: LF line ends on all 3 line ends; expected CR LF\n"
                  "f.txt:3:2: error: byte 1 (soh) not allowed\n"},
        GroupCase{"lf",
                  {"--eol=lf"},
                  "a\r\nb\r\n",
                  "f.txt:1:2: error: CR LF line ends on all 2 line ends; expected LF\n"},
        // A CR LF across the check's block edge is no lone CR.
        GroupCase{"lf across a block",
                  {"--eol=lf"},
                  longLine + "\r\na\r\n",
                  "f.txt:1:131072: error: CR LF line ends on all 2 line ends; expected LF\n"},
        GroupCase{
            "github",
            {"--format=github"},
            "a\nb\n",
            "::error file=f.txt,line=1,col=2,title=crlscan::LF line ends on all 2 line ends; expected CR LF "
            "(2 faults in this file)\n"},
        // Files that cannot be grouped: a line end of the policy's own style, a lone CR, a
        // single line end; and the formats and options that list each.
        GroupCase{"one CR LF",
                  {},
                  "a\nb\r\nc\n",
                  "f.txt:1:2: error: byte 10 (lf) not allowed\nf.txt:3:2: error: byte 10 (lf) not allowed\n"},
        GroupCase{"a lone CR",
                  {"--eol=lf"},
                  "a\r\nb\rc\r\n",
                  "f.txt:1:2: error: byte 13 (cr) not allowed\nf.txt:2:2: error: byte 13 (cr) not allowed\n"
                  "f.txt:2:4: error: byte 13 (cr) not allowed\n"},
        GroupCase{"a final CR",
                  {},
                  "a\nb\nc\r",
                  "f.txt:1:2: error: byte 10 (lf) not allowed\nf.txt:2:2: error: byte 10 (lf) not allowed\n"
                  "f.txt:3:3: error: CR not followed by LF\n"},
        GroupCase{"one line end", {}, "a\n", "f.txt:1:2: error: byte 10 (lf) not allowed\n"},
        GroupCase{"--each-line-end",
                  {"--each-line-end"},
                  "a\nb\n",
                  "f.txt:1:2: error: byte 10 (lf) not allowed\nf.txt:2:2: error: byte 10 (lf) not allowed\n"},
        GroupCase{"-m",
                  {"-m2"},
                  "a\nb\nc\n",
                  "f.txt:1:2: error: byte 10 (lf) not allowed\nf.txt:2:2: error: byte 10 (lf) not allowed\n"},
        GroupCase{"-c", {"-c"}, "a\nb\n", "2\n"},
        GroupCase{
            "json",
            {"--format=json"},
            "a\nb\n",
            "{\"path\":\"f.txt\",\"line\":1,\"column\":2,\"position\":2,\"kind\":\"byte\",\"value\":10}\n"
            "{\"path\":\"f.txt\",\"line\":2,\"column\":2,\"position\":4,\"kind\":\"byte\",\"value\":10}\n"},
        GroupCase{"crlfix",
                  {"--format=crlfix"},
                  "a\nb\n",
                  "Char( 10) at position         2\nChar( 10) at position         4\n"}),
    [](const auto& test) {
        std::string name = test.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST(GroupedLineEnds, StandardInputIsNeverGrouped) {
    const RunResult run = runCrlscan({}, {}, "a\nb\n");
    EXPECT_EQ(run.out, "-:1:2: error: byte 10 (lf) not allowed\n-:2:2: error: byte 10 (lf) not allowed\n");
}

TEST(GroupedLineEnds, OneResultInTheSarifLog) {
    const RunResult run = runCrlscan({"--format=sarif", "f.txt"}, {{"f.txt", "a\nb\tc\n"}});
    const std::string group = "\"text\": \"LF line ends on all 2 line ends; expected CR LF\"";
    EXPECT_NE(run.out.find(group), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"text\": \"byte 9 (tab) not allowed\""), std::string::npos);
    EXPECT_EQ(run.out.find("byte 10"), std::string::npos);
}

// The gnu lines of `count` lines "x" and, every thousandth, a tab, each ended by an LF, from
// line `first` on.
std::string eachFault(int count, int first) {
    std::string out;
    for (int at = 0; at < count; ++at) {
        const std::string line = "f.txt:" + std::to_string(first + at);
        if ((at + 1) % 1000 == 0) out += line + ":1: error: byte 9 (tab) not allowed\n";
        out += line + ":2: error: byte 10 (lf) not allowed\n";
    }
    return out;
}

// More faults than are held while the file is undecided: it is read again to print them,
// grouped or, when a line end of the policy's style comes last, each as it is. One that comes
// first lets them out as they are found.
TEST(GroupedLineEnds, AFileOfManyFaultsIsReadAgain) {
    std::string lines;
    for (int line = 1; line <= 5000; ++line) lines += line % 1000 == 0 ? "\t\n" : "x\n";
    RunResult run = runCrlscan({"f.txt"}, {{"f.txt", lines}});
    std::string grouped = "f.txt:1:2: error: LF line ends on all 5000 line ends; expected CR LF\n";
    for (int line = 1000; line <= 5000; line += 1000)
        grouped += "f.txt:" + std::to_string(line) + ":1: error: byte 9 (tab) not allowed\n";
    EXPECT_EQ(run.out, grouped);
    EXPECT_EQ(run.exitStatus, 1);
    run = runCrlscan({"f.txt"}, {{"f.txt", lines + "y\r\n"}});
    EXPECT_TRUE(run.out == eachFault(5000, 1)) << run.out.substr(0, 200);
    run = runCrlscan({"f.txt"}, {{"f.txt", "y\r\n" + lines}});
    EXPECT_TRUE(run.out == eachFault(5000, 2)) << run.out.substr(0, 200);
    EXPECT_EQ(run.exitStatus, 1);
}

}  // namespace

namespace {

// A file large enough to be cut into chunks that threads check side by side: its line ends are
// still counted as a whole, and its style is its first line end's.
TEST(LargeFiles, AreGroupedAndCheckedByTheirStyleAsAWhole) {
    std::string lines;
    while (lines.size() < 6 * 1024 * 1024) lines += "a line of text\n";
    const std::string count = std::to_string(lines.size() / 15);
    RunResult run = runCrlscan({"-j4", "f.txt"}, {{"f.txt", lines}});
    EXPECT_EQ(run.out, "f.txt:1:15: error: LF line ends on all " + count + " line ends; expected CR LF\n");
    run = runCrlscan({"-j4", "--eol=consistent", "f.txt"}, {{"f.txt", lines + "end\r\n"}});
    EXPECT_EQ(run.out,
              "f.txt:" + std::to_string(lines.size() / 15 + 1) + ":4: error: byte 13 (cr) not allowed\n");
    std::string crlfLines;
    while (crlfLines.size() < 6 * 1024 * 1024) crlfLines += "a line of text\r\n";
    run = runCrlscan({"-j4", "--fix=consistent", "-q", "f.txt"}, {{"f.txt", "x\ny\n" + crlfLines}});
    EXPECT_TRUE(run.files.at("f.txt") == "x\r\ny\r\n" + crlfLines);
    EXPECT_EQ(run.exitStatus, 1);
}

}  // namespace

namespace {

// EditorConfig's insert_final_newline: a last line without its line end is a fault, and --fix
// gives it the policy's line end.
TEST(FinalLineEndRule, FromEditorConfig) {
    const std::map<std::string, std::string> files = {
        {".editorconfig", "root = true\n[*]\ninsert_final_newline = true\n"},
        {"f.txt", "a\r\nb"},
        {"e.txt", ""}};
    RunResult run = runCrlscan({"f.txt", "e.txt"}, files);
    EXPECT_EQ(run.out, "f.txt:2:2: error: no line end at end of file\n");
    EXPECT_EQ(run.exitStatus, 1);
    run = runCrlscan({"--fix", "f.txt", "e.txt"}, files);
    EXPECT_EQ(run.files.at("f.txt"), "a\r\nb\r\n");
    EXPECT_EQ(run.files.at("e.txt"), "");
    EXPECT_EQ(run.err, "crlscan: f.txt: rewritten with CR LF line ends\n");
}

}  // namespace
