// SPDX-License-Identifier: BSD-2-Clause
#include "engine/utf8.h"

#include <array>
#include <cstring>

namespace engine {

bool validUtf8Scalar(const std::uint8_t* bytes, std::size_t size, const CheckState& state) {
    std::array<std::uint8_t, 4> sequence{};
    // Copies the whole held array, so it must fit in these four bytes; only the first heldCount
    // count.
    std::memcpy(sequence.data(), state.held.data(), state.held.size());
    std::size_t count = state.heldCount;
    std::size_t length = count != 0 ? sequenceLength(sequence[0]) : 0;
    std::size_t at = 0;
    while (at < size) {
        if (count == 0) {
            // Between characters, ASCII goes eight bytes at a time.
            for (std::uint64_t word = 0; at + 8 <= size; at += 8) {
                std::memcpy(&word, bytes + at, 8);
                // Leaves `at` unmoved, so ASCII ahead of the high byte goes singly below, with
                // this test retried after each.
                if ((word & 0x8080808080808080U) != 0) break;
            }
            if (at == size) break;
            const std::uint8_t byte = bytes[at++];
            if (byte < 0x80) continue;
            length = sequenceLength(byte);
            if (length == 0) return false;
            sequence[0] = byte;
            count = 1;
            continue;
        }
        const std::uint8_t byte = bytes[at++];
        if (!continues(sequence.data(), count, byte)) return false;
        // C2 85 passes the range check above but encodes the control U+0085; C2 A0 is accepted.
        if (count == 1 && sequence[0] == c1Lead && byte < 0xa0) return false;
        sequence[count++] = byte;
        // For E2 82 AC, length is 3 and count goes 1, 2, 3, then back to 0.
        if (count == length) count = 0;
    }
    return true;
}

Utf8Validator chooseValidator() {
#if defined(CHECK_ENGINE_X86_VECTOR)
    if (__builtin_cpu_supports("avx2")) return validUtf8Avx2;
#endif
    return validUtf8Scalar;
}

// Makes the same processor test as chooseValidator, so a non-null result comes paired with the
// AVX2 validator.
Utf8PlainPrefix choosePlainPrefix() {
#if defined(CHECK_ENGINE_X86_VECTOR)
    if (__builtin_cpu_supports("avx2")) return plainUtf8PrefixAvx2;
#endif
    return nullptr;
}

}  // namespace engine
