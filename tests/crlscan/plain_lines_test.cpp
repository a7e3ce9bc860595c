// SPDX-License-Identifier: BSD-2-Clause
// The check of a block with the plain-text shortcut against checkSpan over the whole block: the
// same faults on the same lines and columns, and the same lines counted at the end, for every
// table crlscan makes, random input cut into random blocks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "crlscan/check/lines.h"
#include "crlscan/check/rules.h"
#include "engine/ascii.h"
#include "tests/crlscan/blocks_checked.h"

namespace crlscan {
namespace {

using Bytes = std::vector<std::uint8_t>;

using blocks_checked::Seen;

// `input` in blocks of `lengths`, the shortcut's way or checkSpan's over each whole block.
Seen checkBlocks(const engine::CheckTable& table, const Bytes& input, const std::vector<std::size_t>& lengths,
                 bool shortcut) {
    const engine::PlainTextFinder plain = shortcut ? engine::choosePlainText(table) : nullptr;
    return blocks_checked::checkBlocks(table, plain, input, lengths, input.size());
}

// Mostly lines of plain text in ASCII and UTF-8, now and then a byte or a sequence that is not.
Bytes randomText(std::mt19937& random, std::size_t size, unsigned faultOdds) {
    static const std::vector<Bytes> plain = {
        {'w', 'o', 'r', 'd', ' '}, {engine::cr, engine::lf}, {engine::lf}, {0xd0, 0xb6}, {0xe6, 0x96, 0x87}};
    static const std::vector<Bytes> odd = {{engine::cr}, {'\t'}, {0},    {127},        {0xc2, 0x85},
                                           {0xe6, 0x96}, {0x80}, {0xff}, {0xc0, 0x80}, {0xed, 0xa0, 0x80}};
    Bytes text;
    while (text.size() < size) {
        const bool fault = random() % faultOdds == 0;
        const auto& from = fault ? odd : plain;
        const Bytes& chosen = from[random() % from.size()];
        text.insert(text.end(), chosen.begin(), chosen.end());
    }
    return text;
}

TEST(PlainLines, SameFaultsLinesAndColumnsAsOnePass) {
    std::mt19937 random(1225);
    for (const EolPolicy eol : {EolPolicy::Crlf, EolPolicy::Lf, EolPolicy::Any}) {
        for (const Charset charset : {Charset::Ascii, Charset::Utf8, Charset::Latin1}) {
            CheckRules rules;
            rules.eol = eol;
            rules.charset = charset;
            const engine::CheckTable table = makeRulesTable(rules);
            for (int round = 0; round < 200; ++round) {
                const Bytes input = randomText(random, random() % 40000, 1U << (1 + round % 14));
                std::vector<std::size_t> lengths;
                for (std::size_t cut = 0; cut < input.size(); cut += lengths.back())
                    lengths.push_back(random() % 2 == 0 ? 1 + random() % 300 : 1 + random() % 20000);
                const Seen expected = checkBlocks(table, input, lengths, false);
                const Seen got = checkBlocks(table, input, lengths, true);
                SCOPED_TRACE("eol " + std::to_string(static_cast<int>(eol)) + ", charset " +
                             std::to_string(static_cast<int>(charset)) + ", round " + std::to_string(round));
                ASSERT_EQ(got.faults.size(), expected.faults.size());
                for (std::size_t at = 0; at < got.faults.size(); ++at)
                    ASSERT_EQ(got.faults[at], expected.faults[at]) << at;
                EXPECT_EQ(got.place.line, expected.place.line);
                EXPECT_EQ(got.place.lineStart, expected.place.lineStart);
            }
        }
    }
}

}  // namespace
}  // namespace crlscan
