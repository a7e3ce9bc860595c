// SPDX-License-Identifier: BSD-2-Clause
// Binary files by content: what -r skips, and what --fix never rewrites, decided by git's rule
// for text=auto (a NUL, or more than one control byte in 128) without its lone-CR clause; the
// rewrite holds the whole file to it, not only its first 8000 bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "crlscan/check/content.h"
#include "tests/crlscan/crlscan_harness.h"

namespace {

std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    return bytes;
}

// A git loose object (a zlib stream of a CR LF blob) with CRs and LFs but no NUL: the kind of
// file a NUL-only rule takes for text and a line-end repair corrupts.
const std::string gitObject = fromHex(
    "789c75954d4ec5300c845957ea1d720458c1755a110152df8f9ebae0f8a8939ff91a3f3651e43af678c676d7edb6a6b7"
    "f78fd797ede79ad3d772b92c69cfbf7bfaccdb5eafc55a0cbacfd323df6fd5b2e6e607a35fcf53b92fdbfdbb9d7a321c"
    "c5975e25ad3e96108a5fbec9304f4aab436e70805b3a4a6ba155a69c754351f5097128b2fc408992f4c4cd15cc3dc77d"
    "1c153060ea6a0675e8cb8962a021e00eaf714c6fc10e318e54cddb8559057401298619215d4c01610dba313eaad5a17c"
    "571e48accea304080a2e4b6dc88a7050a3173b4f412927d2cd4c563964750b114d242dd8e3238aa78f406401311f2313"
    "c602d5eb8c0efa5a2d07a5275b8803318e28208e536239299cb323e0790e09366c1b8e0a67035d30d2d0ab6e70dd6378"
    "6a0dc86e5c57f47692167a186134cea98701ec9fa86c891080dc8d3b20ec41e462168ac2d0e33861b9b9380b4c81b833"
    "3d1c26025dca5dcc0a4c1df420cd8efbf4ef71fa2f05f6516cdc6d7ff545743d");

const std::string crlfText = "one\r\ntwo\r\n";
// Text for its first 8000 bytes, then a NUL or a run of control bytes; an LF to repair early on.
const std::string lateNul = "lf\n" + std::string(9000, 'a') + std::string(1, '\0') + "\n";
const std::string lateControls = "lf\n" + std::string(9000, 'a') + std::string(200, '\x01') + "\n";

TEST(BinaryContent, ControlBytesWithoutANulAreSkippedByTheWalkAndNeverRewritten) {
    ASSERT_EQ(gitObject.find('\0'), std::string::npos);
    ASSERT_NE(gitObject.find('\r'), std::string::npos);
    const std::map<std::string, std::string> files = {
        {"objects/ab/cdef", gitObject}, {"a.txt", crlfText}, {"ok.txt", "fine\n"}};
    for (const std::string fix : {"--fix=lf", "--fix=crlf", "--fix=any", "--fix=crlfix"}) {
        const RunResult run = runCrlscan({"-r", "-v", "-c", fix, "."}, files);
        EXPECT_EQ(run.files.at("objects/ab/cdef"), gitObject) << fix;
        EXPECT_NE(run.err.find("crlscan: ./objects/ab/cdef: binary file skipped (control bytes)\n"),
                  std::string::npos)
            << run.err;
    }
}

TEST(BinaryContent, ANamedBinaryFileIsCheckedButKept) {
    const RunResult run = runCrlscan({"--fix=lf", "-c", "obj"}, {{"obj", gitObject}});
    EXPECT_EQ(run.files.at("obj"), gitObject);
    EXPECT_EQ(run.err, "crlscan: obj: binary (control bytes); not rewritten\n");
    EXPECT_EQ(run.exitStatus, 1);  // its faults stand; keeping it is no trouble
}

// The check looks at the first 8000 bytes; a rewrite reads the whole file and gives up before
// the rename when the rest is binary, with -q (which stops the check at the first fault) too.
TEST(BinaryContent, TheRewriteHoldsTheWholeFileToTheRule) {
    const std::pair<std::string, std::string> cases[] = {{lateNul, "NUL byte"},
                                                         {lateControls, "control bytes"}};
    for (const auto& [content, why] : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--fix", "f"}, {"--fix", "-q", "f"}, {"--fix", "-r"}}) {
            const RunResult run = runCrlscan(args, {{"f", content}});
            EXPECT_EQ(run.files, (std::map<std::string, std::string>{{"f", content}}))
                << why;  // no temporary left
            EXPECT_EQ(run.err, "crlscan: f: binary (" + why + "); not rewritten\n") << why << ' ' << args[1];
            EXPECT_EQ(run.exitStatus, 1);
        }
    }
}

// --binary-files=check takes the user at their word: binary by content is checked and repaired.
TEST(BinaryContent, BinaryFilesCheckRewritesAll) {
    const RunResult run =
        runCrlscan({"--fix", "--binary-files=check", "f", "obj"}, {{"f", lateNul}, {"obj", "a\x01\n"}});
    EXPECT_EQ(run.files.at("f"), "lf\r\n" + std::string(9000, 'a') + std::string(1, '\0') + "\r\n");
    EXPECT_EQ(run.files.at("obj"), "a\x01\r\n");
}

// git's rule, at its edges: one control byte needs 128 printable ones beside it; a final Ctrl-Z
// (DOS's end of file) and tab, backspace, form feed and escape are no control bytes.
TEST(BinaryContent, GitsRatioAtItsEdges) {
    const std::pair<std::string, bool> cases[] = {
        {std::string(127, 'a') + "\x01\n", true},
        {std::string(128, 'a') + "\x01\n", false},
        {std::string(128, 'a') + "\x01\x7f\n", true},
        {"a\r\nb\r\n\x1a", false},
        {"\t\b\f\x1b\r\n", false},
        {std::string(1, '\0'), true},
    };
    for (const auto& [content, binary] : cases) {
        const RunResult run = runCrlscan({"-r", "-c", "-v", "."}, {{"f", content}});
        EXPECT_EQ(run.err.find("binary file skipped") != std::string::npos, binary) << run.err;
    }
}

// The counts, byte by byte as the rule reads: against the counting in vectors, over every byte
// value, at every length across a vector's 16 bytes and its byte-wide counters' 255 rounds, and
// in long runs of one byte, which fill those counters.
TEST(BinaryContent, CountsAreThoseOfEachByteInTurn) {
    const auto reference = [](std::span<const std::uint8_t> bytes) {
        crlscan::ContentCounts counts;
        for (const std::uint8_t value : bytes) {
            const bool shown = value == '\b' || value == '\t' || value == '\f' || value == 27;
            if (value == '\n' || value == '\r') continue;
            if (value == 0 || value == 127 || (value < 32 && !shown)) {
                ++counts.control;
                counts.nul += value == 0 ? 1 : 0;
            } else {
                ++counts.printable;
            }
        }
        return counts;
    };
    std::mt19937 random(7);
    std::vector<std::vector<std::uint8_t>> inputs;
    for (const std::size_t size : {0UL, 1UL, 15UL, 16UL, 17UL, 4079UL, 4080UL, 4081UL, 8000UL, 70000UL}) {
        for (const unsigned spread : {256U, 40U, 2U}) {
            std::vector<std::uint8_t>& bytes = inputs.emplace_back(size);
            for (std::uint8_t& value : bytes) value = static_cast<std::uint8_t>(random() % spread);
        }
    }
    for (const int value : {0, 1, 9, 10, 13, 27, 31, 32, 127, 128, 255})
        inputs.emplace_back(70000, static_cast<std::uint8_t>(value));
    for (const std::vector<std::uint8_t>& bytes : inputs) {
        const std::size_t cut = bytes.size() / 3;
        crlscan::ContentCounts counted;
        countContent(counted, std::span(bytes).first(cut));
        countContent(counted, std::span(bytes).subspan(cut));
        const crlscan::ContentCounts expected = reference(bytes);
        const std::string label =
            std::to_string(bytes.size()) + " bytes from " + (bytes.empty() ? "-" : std::to_string(bytes[0]));
        EXPECT_EQ(counted.nul, expected.nul) << label;
        EXPECT_EQ(counted.control, expected.control) << label;
        EXPECT_EQ(counted.printable, expected.printable) << label;
        EXPECT_EQ(counted.any, !bytes.empty()) << label;
        if (!bytes.empty()) {
            EXPECT_EQ(counted.last, bytes.back()) << label;
        }
    }
}

}  // namespace
