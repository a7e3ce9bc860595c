// SPDX-License-Identifier: BSD-2-Clause
// File names that would end or forge a line: quoted with C escapes in every line format and
// in the messages, exact with -Z and in json, and read by vim's quickfix as the one fault.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/crlscan/crlscan_harness.h"

namespace fs = std::filesystem;

namespace {

// Its line in the gnu format would be followed by one naming forged.c, then one naming x.
const std::string evil = "evil\nforged.c:7:3: error: byte 0 (nul) not allowed\nx";
const std::string evilShown = "\"evil\\nforged.c\\0727\\0723\\072 error\\072 byte 0 (nul) not allowed\\nx\"";
const std::string tabbed = "a\tb\r\n";

struct NameCase {
    std::vector<std::string> args;  // the evil file is named after them
    std::string out;
};

void PrintTo(const NameCase& c, std::ostream* out) {
    for (const std::string& arg : c.args) *out << arg << ' ';
}

class ForgedNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ForgedNames, NeverForgeALine) {
    SKIP_UNDER_WINE(notUnderWine::windowsNames);
    const NameCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.push_back(evil);
    const RunResult run = runCrlscan(args, {{evil, tabbed}});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Crlscan, ForgedNames,
    ::testing::Values(
        NameCase{{}, evilShown + ":1:2: error: byte 9 (tab) not allowed\n"},
        NameCase{{"--format=crlfix", "-H"}, evilShown + ":Char(  9) at position         2\n"},
        NameCase{{"-l"}, evilShown + "\n"}, NameCase{{"-c", "-H"}, evilShown + ":1\n"},
        // -Z: the names are exact, each ended by a NUL.
        NameCase{{"-l", "-Z"}, evil + std::string(1, '\0')},
        NameCase{{"-c", "-H", "-Z"}, evil + std::string(1, '\0') + "1\n"},
        // json escapes the name itself; it is the exact form.
        NameCase{
            {"--format=json"},
            "{\"path\":\"evil\\nforged.c:7:3: error: byte 0 (nul) not allowed\\nx\",\"line\":1,\"column\":2,"
            "\"position\":2,\"kind\":\"byte\",\"value\":9}\n"}));

// Which names are quoted, and how each byte is written.
TEST(ForgedNames, QuotedOnlyWhenAByteCouldForgeALine) {
    SKIP_UNDER_WINE(notUnderWine::windowsNames);
    const std::pair<std::string, std::string> cases[] = {
        {"plain:name.c", "plain:name.c"},
        {"back\\slash \"quote\"", "back\\slash \"quote\""},  // quotes inside are no start
        {"\"leading", "\"\\\"leading\""},
        {"tab\there", "\"tab\\there\""},
        {"cr\rx\\y", "\"cr\\rx\\\\y\""},
        {"\x1b[31m\x7f\x01", "\"\\033[31m\\177\\001\""},
        {"caf\xc3\xa9\n", "\"caf\xc3\xa9\\n\""},  // UTF-8 kept as it is
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto& [name, shown] : cases) {
        const RunResult run = runCrlscan({"-l", name}, {{name, tabbed}});
        EXPECT_EQ(run.out, shown + "\n") << name;
    }
}

TEST(ForgedNames, MessagesQuoteTheNameToo) {
    SKIP_UNDER_WINE(notUnderWine::windowsNames);
    const RunResult run =
        runCrlscan({"-r", "--binary-files=skip", "-v", "t"}, {{"t/a\nb.c:1:1: x", std::string("\0", 1)}});
    EXPECT_EQ(run.err, "crlscan: \"t/a\\nb.c\\0721\\0721\\072 x\": binary file skipped (NUL byte)\n" +
                           noGitAttributesLine());
    const RunResult missing = runCrlscan({"gone\n.c"});
    EXPECT_EQ(missing.err, "crlscan: \"gone\\n.c\": No such file or directory\n");
    EXPECT_EQ(missing.exitStatus, 2);
}

// vim -es reads the report with its default errorformat and writes one line per quickfix
// entry: "name|line|column|text".
std::string quickfixOf(const std::string& folder) {
    const std::string script =
        "cd " + folder +
        " && vim -es -N -u NONE -i NONE -c 'cgetfile report.txt' "
        "-c 'for e in getqflist() | call append(\"$\", printf(\"%s|%d|%d|%s\", bufname(e.bufnr), e.lnum, "
        "e.col, e.text)) | endfor' -c '1d' -c 'w! quickfix.txt' -c 'qa!'";
    EXPECT_EQ(std::system(script.c_str()), 0);
    return readFile(folder + "/quickfix.txt");
}

TEST(ForgedNames, VimListsTheRealFaultsOnly) {
    SKIP_UNDER_WINE(notUnderWine::windowsNames);
    RunRequest request;
    request.program = crlscanPath();
    request.args = {evil, "ok.c"};
    request.files = {{evil, tabbed}, {"ok.c", tabbed}};
    request.folder = makeRunFolder();
    request.stdoutPath = "report.txt";
    const RunResult run = runProgram(request);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(quickfixOf(request.folder), evilShown +
                                              "|1|2| error: byte 9 (tab) not allowed\n"
                                              "ok.c|1|2| error: byte 9 (tab) not allowed\n");
    fs::remove_all(request.folder);
}

}  // namespace
