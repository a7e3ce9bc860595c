// The vector form of skipCopyable, written once for any vector width. Included by one file
// per instruction set, each compiled for that set; it uses raw pointers only, so nothing
// compiled for a wider set can stand in for code the baseline build shares.
#pragma once

#include "checker/bytescan.h"

template <typename V>
std::size_t skipCopyableVector(const std::uint8_t* bytes, std::size_t at, std::size_t size,
                               const ScanTable& table) {
    constexpr std::size_t width = V::width;
    std::uint32_t carry = 0;  // the first lane is the LF of a pair begun in the previous vector
    while (at + width <= size) {
        const auto block = V::load(bytes + at);
        std::uint32_t stops = V::nonPrintable(block);
        for (std::size_t f = 0; f < table.flaggedCount; ++f) stops |= V::equal(block, table.flagged[f]);
        if (table.pairCr) {
            const std::uint32_t lfAfter = (at + width < size && bytes[at + width] == 10) ? 1U : 0U;
            const std::uint32_t paired =
                V::equal(block, 13) & ((V::equal(block, 10) >> 1) | (lfAfter << (width - 1)));
            stops &= ~(paired | (paired << 1) | carry);
            carry = paired >> (width - 1);
        }
        for (; stops != 0; stops &= stops - 1) {
            const std::size_t hit = at + static_cast<std::size_t>(__builtin_ctz(stops));
            if (table.classOf[bytes[hit]] != ByteClass::Copy) return hit;
        }
        at += width;
    }
    return skipCopyableScalar(bytes, at + carry, size, table);
}
