// The vector scanners against the one-byte scanner, on random blocks and settings.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "checker/bytescan.h"

namespace {

ScanTable randomTable(std::mt19937& random) {
    ScanTable table{};
    table.pairCr = random() % 4 != 0;
    for (std::size_t value = 0; value < 256; ++value) {
        const bool printable = value >= 32 && value <= 126;
        table.classOf[value] = printable ? ByteClass::Copy : ByteClass::Report;
        if (!printable && random() % 3 == 0) table.classOf[value] = ByteClass::Copy;
    }
    table.classOf[13] = table.pairCr ? ByteClass::CarriageReturn : table.classOf[13];
    for (std::size_t n = random() % 11; n > 0; --n) {
        const auto value = static_cast<std::uint8_t>(32 + random() % 95);
        if (table.classOf[value] == ByteClass::Report) continue;
        table.classOf[value] = ByteClass::Report;
        table.flagged[table.flaggedCount++] = value;
    }
    return table;
}

std::vector<std::uint8_t> randomBlock(std::mt19937& random) {
    const std::uint8_t alphabet[] = {'a', 'b', ' ', '~', '#', 13, 10, 9, 0, 26, 127, 233, 13, 10, 13};
    std::vector<std::uint8_t> block(random() % 1025);
    for (std::uint8_t& byte : block) {
        byte = random() % 6 == 0 ? alphabet[random() % sizeof alphabet]
                                 : static_cast<std::uint8_t>('a' + random() % 26);
    }
    return block;
}

#if defined(__x86_64__)
TEST(ByteScan, VectorFormsFindTheSameBytesAsTheScalarForm) {
    std::vector<Scanner> scanners = {skipCopyableSse2};
    if (__builtin_cpu_supports("avx2")) scanners.push_back(skipCopyableAvx2);
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        const ScanTable table = randomTable(random);
        const std::vector<std::uint8_t> block = randomBlock(random);
        for (const Scanner scanner : scanners) {
            // Walk the block from stop to stop, as the check does.
            for (std::size_t at = 0; at < block.size();) {
                const std::size_t expected = skipCopyableScalar(block.data(), at, block.size(), table);
                ASSERT_EQ(scanner(block.data(), at, block.size(), table), expected) << "round " << round;
                at = expected + 1;
            }
        }
    }
}

#endif

}  // namespace
