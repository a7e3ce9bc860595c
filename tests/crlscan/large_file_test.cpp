// SPDX-License-Identifier: BSD-2-Clause
// A file large enough to be checked in chunks on several threads prints, at any job count, what
// one job prints, byte for byte: the same faults, lines and columns, in every format.
#include <gtest/gtest.h>

#include <string>

#include "tests/crlscan/crlscan_harness.h"

namespace {

// 6 MiB of CR LF lines with faults all through it, and what a cut could get wrong: a stretch of
// 2 MiB without an LF, CRs before LFs and lone CRs near every MiB, a fault in a line's first
// column, and a lone CR as the last byte (its LF missing at the end).
std::string largeText() {
    std::string text;
    int line = 0;
    while (text.size() < 6u * 1024 * 1024) {
        ++line;
        if (line == 20000) {
            text += std::string(2u * 1024 * 1024, 'x') + "\tafter the long stretch\r\n";
            continue;
        }
        std::string row = "line " + std::to_string(line) + " of the large file";
        if (line % 97 == 0) row[static_cast<std::size_t>(line % 11)] = '\t';
        if (line % 501 == 0) row = "\x01" + row;
        if (line % 1013 == 0) row += "\r";
        text += row + (line % 777 == 0 ? "\n" : "\r\n");
    }
    return text + "last\r";
}

TEST(LargeFile, AnyJobCountPrintsWhatOneJobPrints) {
    const std::string text = largeText();
    const std::map<std::string, std::string> files = {
        {"a.txt", "tab\there\r\n"}, {"large.txt", text}, {"z.txt", "lone\rcr\r\n"}};
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--format=json"}, {"-c"}, {"-m", "3"}, {"-l"}, {"--eol=any"}}) {
        std::vector<std::string> one = options;
        for (const char* name : {"a.txt", "large.txt", "z.txt"}) one.push_back(name);
        std::vector<std::string> alone = one;
        alone.insert(alone.begin(), "-j1");
        const RunResult expected = runCrlscan(alone, files);
        ASSERT_EQ(expected.exitStatus, 1) << expected.err;
        for (const char* jobs : {"-j2", "-j7"}) {
            std::vector<std::string> args = one;
            args.insert(args.begin(), jobs);
            const RunResult run = runCrlscan(args, files);
            EXPECT_EQ(run.out, expected.out) << jobs << " " << testing::PrintToString(options);
            EXPECT_EQ(run.err, expected.err);
            EXPECT_EQ(run.exitStatus, expected.exitStatus);
        }
    }
}

// The counts of the file alone, worked out from how it was made: the one-pass check is right.
TEST(LargeFile, TheFaultCountIsTheFilesOwn) {
    const std::string text = largeText();
    std::int64_t tabs = 0, controls = 0, pairs = 0, bareLf = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        tabs += text[at] == '\t';
        controls += text[at] == '\x01';
        pairs += text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n');
        bareLf += text[at] == '\n' && (at == 0 || text[at - 1] != '\r');
    }
    const RunResult run = runCrlscan({"-j5", "-c", "large.txt"}, {{"large.txt", text}});
    EXPECT_EQ(run.out, std::to_string(tabs + controls + pairs + bareLf) + "\n");
}

}  // namespace
