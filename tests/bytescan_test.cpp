// SPDX-License-Identifier: BSD-2-Clause
// The vector scanners against the one-byte scanner, on random blocks and settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "checker/bytescan.h"

namespace {

ScanTable randomTable(std::mt19937& random) {
    ScanTable table{};
    table.pairCr = random() % 4 != 0;
    // Often the default settings, under which the scanners take their shortest way.
    const bool acceptSome = random() % 2 == 0;
    const bool flagSome = random() % 2 == 0;
    for (std::size_t value = 0; value < 256; ++value) {
        const bool printable = value >= 32 && value <= 126;
        table.classOf[value] = printable ? ScanClass::Copy : ScanClass::Report;
        if (!printable && acceptSome && random() % 3 == 0) table.classOf[value] = ScanClass::Copy;
    }
    table.classOf[13] = table.pairCr ? ScanClass::CarriageReturn : table.classOf[13];
    for (std::size_t n = flagSome ? random() % 11 : 0; n > 0; --n) {
        const auto value = static_cast<std::uint8_t>(32 + random() % 95);
        if (table.classOf[value] == ScanClass::Report) continue;
        table.classOf[value] = ScanClass::Report;
        table.flagged[table.flaggedCount++] = value;
    }
    table.controlCopied = copiesControlBytes(table);
    return table;
}

std::vector<std::uint8_t> randomBlock(std::mt19937& random) {
    const std::uint8_t alphabet[] = {'a', 'b', ' ', '~', '#', 13, 10, 9, 0, 26, 127, 233, 13, 10, 13};
    std::vector<std::uint8_t> block(random() % 4 == 0 ? 1024 : random() % 1025);  // often a whole block
    const auto special = random() % 6;  // in 6: from plain letters to a block of faults
    for (std::uint8_t& byte : block) {
        byte = random() % 6 < special ? alphabet[random() % sizeof alphabet]
                                      : static_cast<std::uint8_t>('a' + random() % 26);
    }
    // Often lines of CR LF text, so that whole stretches hold nothing to report.
    if (random() % 2 == 0) {
        for (std::size_t at = random() % 64; at + 1 < block.size(); at += 2 + random() % 60) {
            block[at] = 13;
            block[at + 1] = 10;
        }
    }
    // A few faults in what may be plain text, often at the end or start of a 64-byte word.
    for (auto n = random() % 4; n > 0 && !block.empty(); --n) {
        const std::size_t edge = 64 * (random() % 16) + 63 + random() % 2;
        block[random() % 2 == 0 ? random() % block.size() : std::min(edge, block.size() - 1)] =
            alphabet[random() % sizeof alphabet];
    }
    return block;
}

#if defined(__x86_64__)
TEST(ByteScan, VectorFormsMarkTheSameBytesAsThePlainForm) {
    std::vector<Scanner> scanners = {findStopsSse2};
    if (__builtin_cpu_supports("avx2")) scanners.push_back(findStopsAvx2);
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        const ScanTable table = randomTable(random);
        const std::vector<std::uint8_t> block = randomBlock(random);
        StopMask expected;
        findStopsScalar(block.data(), block.size(), table, expected);
        for (const Scanner scanner : scanners) {
            StopMask stops;
            std::memset(&stops, 0xa5, sizeof stops);  // nothing may be left as it was
            scanner(block.data(), block.size(), table, stops);
            for (std::size_t word = 0; word < std::size(stops.words); ++word) {
                ASSERT_EQ(stops.words[word], expected.words[word]) << "round " << round << " word " << word;
                ASSERT_EQ(stops.occupied >> word & 1, expected.words[word] != 0 ? 1U : 0U)
                    << "round " << round;
            }
        }
    }
}

#endif

}  // namespace
