// SPDX-License-Identifier: BSD-2-Clause
// crlscan's character sets: UTF-8 faults and C1 controls in every format, Latin-1, the default
// ASCII, the repaired copy, and the command line's refusals, each run checked byte for byte.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/crlscan/crlscan_harness.h"

namespace {

// A byte-order mark and a valid letter; an overlong; a C1 control and a surrogate; a sequence
// cut short by the end of the file.
const std::string utf8File =
    "\xef\xbb\xbf\xd0\xb6\r\n"
    "a\xc0\xaf\r\n"
    "\xc2\x85\xed\xa0\x80\r\n"
    "\xe2\x82";

struct CharsetCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    int exitStatus;
};

void PrintTo(const CharsetCase& test, std::ostream* out) {
    printArgs(test.args, out);
}

class Charsets : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(Charsets, PrintEachFaultOnceByteForByte) {
    const RunResult run =
        runCrlscan(GetParam().args, {{"u.txt", utf8File}, {"l.txt", "caf\xe9 \x85\xa0\r\n"}});
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, GetParam().exitStatus);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Charsets,
    ::testing::Values(
        CharsetCase{"gnu",
                    {"--charset=utf-8", "u.txt"},
                    "u.txt:2:2: error: invalid UTF-8: byte 192\n"
                    "u.txt:2:3: error: invalid UTF-8: byte 175\n"
                    "u.txt:3:1: error: character U+0085 not allowed\n"
                    "u.txt:3:3: error: invalid UTF-8: byte 237\n"
                    "u.txt:3:4: error: invalid UTF-8: byte 160\n"
                    "u.txt:3:5: error: invalid UTF-8: byte 128\n"
                    "u.txt:4:1: error: invalid UTF-8: bytes 226 130\n",
                    1},
        CharsetCase{
            "json",
            {"--charset=utf-8", "--format=json", "-m", "3", "u.txt"},
            "{\"path\":\"u.txt\",\"line\":2,\"column\":2,\"position\":9,\"kind\":\"utf8\",\"bytes\":[192]}\n"
            "{\"path\":\"u.txt\",\"line\":2,\"column\":3,\"position\":10,\"kind\":\"utf8\",\"bytes\":[175]}\n"
            "{\"path\":\"u.txt\",\"line\":3,\"column\":1,\"position\":13,\"kind\":\"character\",\"value\":"
            "133,"
            "\"bytes\":[194,133]}\n",
            1},
        CharsetCase{
            "json, a subpart of two bytes at the end",
            {"--charset=utf-8", "--format=json", "u.txt"},
            "{\"path\":\"u.txt\",\"line\":2,\"column\":2,\"position\":9,\"kind\":\"utf8\",\"bytes\":[192]}\n"
            "{\"path\":\"u.txt\",\"line\":2,\"column\":3,\"position\":10,\"kind\":\"utf8\",\"bytes\":[175]}\n"
            "{\"path\":\"u.txt\",\"line\":3,\"column\":1,\"position\":13,\"kind\":\"character\",\"value\":"
            "133,"
            "\"bytes\":[194,133]}\n"
            "{\"path\":\"u.txt\",\"line\":3,\"column\":3,\"position\":15,\"kind\":\"utf8\",\"bytes\":[237]}\n"
            "{\"path\":\"u.txt\",\"line\":3,\"column\":4,\"position\":16,\"kind\":\"utf8\",\"bytes\":[160]}\n"
            "{\"path\":\"u.txt\",\"line\":3,\"column\":5,\"position\":17,\"kind\":\"utf8\",\"bytes\":[128]}\n"
            "{\"path\":\"u.txt\",\"line\":4,\"column\":1,\"position\":20,\"kind\":\"utf8\",\"bytes\":[226,"
            "130]}\n",
            1},
        CharsetCase{"crlfix texts name the first byte",
                    {"--charset=utf-8", "--format=crlfix", "-m", "4", "u.txt"},
                    "Char(192) at position         9\n"
                    "Char(175) at position        10\n"
                    "Char(194) at position        13\n"
                    "Char(237) at position        15\n",
                    1},
        CharsetCase{"github",
                    {"--charset=utf-8", "--format=github", "u.txt"},
                    "::error file=u.txt,line=2,col=2,title=crlscan::invalid UTF-8: byte 192 (7 faults in "
                    "this file)\n",
                    1},
        // Each subpart once: the ASCII rule counts each of the 14 bytes above 127.
        CharsetCase{"count", {"--charset=utf-8", "-c", "u.txt", "l.txt"}, "u.txt:7\nl.txt:3\n", 1},
        CharsetCase{"count under ascii", {"-c", "u.txt", "l.txt"}, "u.txt:14\nl.txt:3\n", 1},
        CharsetCase{"latin1", {"--charset=latin1", "l.txt"}, "l.txt:1:6: error: byte 133 not allowed\n", 1},
        CharsetCase{"latin1 with C1 accepted", {"--charset=latin1", "-a", "0x80-0x9f", "l.txt"}, "", 0},
        // The last option given wins, as for --eol.
        CharsetCase{"ascii after utf-8",
                    {"--charset=utf-8", "--charset=ascii", "-m", "1", "u.txt"},
                    "u.txt:1:1: error: byte 239 not allowed\n",
                    1}),
    [](const auto& test) {
        std::string name;
        for (const char c : std::string(test.param.name))
            name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
        return name;
    });

// Standard input repaired to standard output under crlscan's --fix=crlfix: the valid characters
// kept, the byte-order mark too; each ill-formed byte and the C1 control left out.
TEST(CharsetRepair, CrlfixKeepsValidCharactersAndDropsTheRest) {
    const RunResult run = runCrlscan({"--charset=utf-8", "--fix=crlfix", "-c", "-"}, {}, utf8File);
    EXPECT_EQ(run.out, "\xef\xbb\xbf\xd0\xb6\r\na\r\n\r\n");
    EXPECT_EQ(run.err, "7\n");
    EXPECT_EQ(run.exitStatus, 1);
}

struct RefusalCase {
    std::vector<std::string> args;
    std::string err;
};

void PrintTo(const RefusalCase& test, std::ostream* out) {
    printArgs(test.args, out);
}

class CharsetRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CharsetRefusals, AreUsageErrors) {
    const RunResult run = runCrlscan(GetParam().args, {{"u.txt", utf8File}});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, GetParam().err + "Try 'crlscan --help' for more information.\n");
    EXPECT_EQ(run.exitStatus, 2);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, CharsetRefusals,
    ::testing::Values(
        RefusalCase{{"--charset=utf8", "u.txt"},
                    "crlscan: invalid argument 'utf8' for '--charset' (ascii, utf-8 or latin1)\n"},
        // Either order: the check comes when the whole line is read.
        RefusalCase{
            {"-a", "9,0xc3", "--charset=utf-8", "u.txt"},
            "crlscan: --accept: byte 195 is part of UTF-8 characters under --charset=utf-8, checked as "
            "UTF-8\n"},
        RefusalCase{
            {"--charset=utf-8", "-a", "0x80-0xff", "u.txt"},
            "crlscan: --accept: byte 128 is part of UTF-8 characters under --charset=utf-8, checked as "
            "UTF-8\n"}));

// The SARIF log of UTF-8 faults: the rules utf8 and character, each result covering its bytes,
// valid against the schema.
TEST(CharsetSarif, ResultsCoverTheSubpartsBytes) {
    const RunResult run = runCrlscan({"--charset=utf-8", "--format=sarif", "u.txt"}, {{"u.txt", utf8File}});
    ASSERT_EQ(run.exitStatus, 1);
    const nlohmann::ordered_json log = nlohmann::ordered_json::parse(run.out);
    const auto& results = log["runs"][0]["results"];
    ASSERT_EQ(results.size(), 7U);
    const auto region = [&](std::size_t at) {
        return results[at]["locations"][0]["physicalLocation"]["region"];
    };
    EXPECT_EQ(results[0]["ruleId"], "utf8");
    EXPECT_EQ(results[2]["ruleId"], "character");
    EXPECT_EQ(results[2]["message"]["text"], "character U+0085 not allowed");
    EXPECT_EQ(region(2).dump(), R"({"startLine":3,"byteOffset":12,"byteLength":2})");
    EXPECT_EQ(region(6).dump(), R"({"startLine":4,"byteOffset":19,"byteLength":2})");
    const auto& rules = log["runs"][0]["tool"]["driver"]["rules"];
    EXPECT_EQ(rules[results[6]["ruleIndex"].get<std::size_t>()]["id"], "utf8");
    EXPECT_EQ(rules[results[2]["ruleIndex"].get<std::size_t>()]["id"], "character");
    EXPECT_EQ(schemaProblems(run.out), "");
}

// UTF-8 across the reads of a large file: a character and an ill-formed sequence on every
// 128 KiB edge give the faults of the bytes alone, at their lines and columns.
TEST(CharsetLargeFile, SequencesAcrossReadsAreCheckedWhole) {
    std::string text;
    std::string expected;
    std::int64_t line = 1;
    for (std::size_t edge = 128 * 1024; edge <= 4 * 128 * 1024; edge += 128 * 1024) {
        // Valid Cyrillic lines up to just before the edge.
        while (text.size() + 40 < edge - 1) {
            text += "\xd0\xb6\xd0\xb6 text \xe4\xb8\xad\r\n";
            ++line;
        }
        while (text.size() < edge - 1) text += 'x';
        const std::int64_t column = static_cast<std::int64_t>(text.size() - text.rfind('\n'));
        // A character across the edge, then a sequence cut short after it.
        text += "\xe4\xb8\xad\xe4\xb8 y\r\n";
        expected += "big.txt:" + std::to_string(line) + ":" + std::to_string(column + 3) +
                    ": error: invalid UTF-8: bytes 228 184\n";
        ++line;
    }
    const RunResult run = runCrlscan({"--charset=utf-8", "big.txt"}, {{"big.txt", text}});
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.exitStatus, 1);
}

}  // namespace
