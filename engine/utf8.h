// SPDX-License-Identifier: BSD-2-Clause
// The UTF-8 rules the engine's forms share: a sequence's length from its first byte, the values
// each next byte may take, and the validators of a block, plain and vector. Internal to the
// engine and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine.h"

namespace engine {

inline constexpr std::uint8_t c1Lead = 0xc2;  // with 0x80 to 0x9f, a C1 control

// The length of the sequence that `lead` starts when it can start a valid one: 2 to 4; 0 for a
// continuation byte and for C0, C1 and F5 to FF, which start none.
constexpr std::size_t sequenceLength(std::uint8_t lead) {
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 0;
}

struct ByteRange {
    std::uint8_t low;
    std::uint8_t high;
};

// The values the second byte of a sequence may take: narrower after E0 (no overlong), ED (no
// surrogate), F0 (no overlong) and F4 (nothing above U+10FFFF); every later byte takes 80-BF.
constexpr ByteRange secondByteRange(std::uint8_t lead) {
    switch (lead) {
        case 0xe0: return {0xa0, 0xbf};
        case 0xed: return {0x80, 0x9f};
        case 0xf0: return {0x90, 0xbf};
        case 0xf4: return {0x80, 0x8f};
        default: return {0x80, 0xbf};
    }
}

constexpr bool continues(const std::uint8_t* sequence, std::size_t count, std::uint8_t byte) {
    const ByteRange range = count == 1 ? secondByteRange(sequence[0]) : ByteRange{0x80, 0xbf};
    return byte >= range.low && byte <= range.high;
}

// Whether the block, after the incomplete sequence `state` holds, has no UTF-8 fault and no C1
// control. A sequence the block leaves incomplete at its end is no fault here; a last byte that
// starts none is.
bool validUtf8Scalar(const std::uint8_t* bytes, std::size_t size, const CheckState& state);
bool validUtf8Avx2(const std::uint8_t* bytes, std::size_t size, const CheckState& state);

// The plain text at the start of a span under UTF-8, the default hits' shortcut: the chunks of
// plainChunk bytes (the last may be shorter) from the start, each valid after what came before,
// with no control but the CRs and LFs of pairs, up to the first that is not; none when a CR is
// pending or the span is shorter than 64 bytes. Its last byte is no CR and no byte that starts
// no sequence, which only the byte after it would tell. One pass finds the faults and the hits.
inline constexpr std::size_t plainChunk = 1024;
std::size_t plainUtf8PrefixAvx2(const std::uint8_t* bytes, std::size_t size, const CheckState& state);

// Pick the forms for this processor; the plain test is null where there is none.
Utf8Validator chooseValidator();
Utf8PlainPrefix choosePlainPrefix();

}  // namespace engine
