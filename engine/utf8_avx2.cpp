// SPDX-License-Identifier: BSD-2-Clause
// The UTF-8 validator with AVX2, in the manner of Keiser and Lemire (2021): three lookups by
// the halves of each byte and of the byte before it tell the faults of every pair of bytes at
// once, one bit a kind; a byte that must be the third or fourth of a sequence is told from the
// two and three bytes before it. Valid text, nearly all of any block, costs a few instructions
// a vector. The hot path under UTF-8: changes here are measured with bench/run.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "engine/ascii.h"
#include "engine/utf8.h"
#include "engine/utf8_tables.h"

namespace engine {

namespace {

using utf8tables::beforeHigh;
using utf8tables::beforeLow;
using utf8tables::byteHigh;

struct Tables {
    __m256i beforeHigh;
    __m256i beforeLow;
    __m256i byteHigh;
};

__m256i both(const std::uint8_t (&table)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

__m256i load(const std::uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__m256i highHalf(__m256i bytes) {
    return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0f));
}

// Not zero where a byte of the 32 at `at`, which has three before it, is at fault; `high` their
// high halves.
[[gnu::always_inline]] inline __m256i faultsAt(const std::uint8_t* at, __m256i before, __m256i high,
                                               const Tables& tables) {
    const __m256i pairs = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_shuffle_epi8(tables.beforeHigh, highHalf(before)),
            _mm256_shuffle_epi8(tables.beforeLow, _mm256_and_si256(before, _mm256_set1_epi8(0x0f)))),
        _mm256_shuffle_epi8(tables.byteHigh, high));
    // The top bit where two bytes back is E0 or above, or three back F0 or above.
    const __m256i third = _mm256_subs_epu8(load(at - 2), _mm256_set1_epi8(0x60));
    const __m256i fourth = _mm256_subs_epu8(load(at - 3), _mm256_set1_epi8(0x70));
    const __m256i continuing = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(-128));
    return _mm256_xor_si256(pairs, continuing);
}

// Not zero where a byte is a control other than the CR and LF of a pair; `high` its high half,
// below 2 for the values under 32. Compares, not lookups: the three lookups of the faults
// already load the shuffle unit.
[[gnu::always_inline]] inline __m256i controlsAt(__m256i bytes, __m256i before, __m256i high) {
    const __m256i lfs = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(lf));
    const __m256i controls = _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(2), high),
                                             _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(127)));
    const __m256i others =
        _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(cr)), lfs), controls);
    const __m256i unpaired = _mm256_xor_si256(lfs, _mm256_cmpeq_epi8(before, _mm256_set1_epi8(cr)));
    return _mm256_or_si256(others, unpaired);
}

// The faults of the block in one vector; the first vector read with the held bytes laid out
// before it, zeros before those: after a complete character the next byte is checked as after
// ASCII.
__m256i blockFaults(const std::uint8_t* bytes, std::size_t size, const CheckState& state) {
    const Tables tables{both(beforeHigh), both(beforeLow), both(byteHigh)};
    alignas(32) std::uint8_t head[64] = {};
    std::memcpy(head + 32 - state.heldCount, state.held.data(), state.heldCount);
    std::memcpy(head + 32, bytes, 32);
    const auto at = [&](const std::uint8_t* from) {
        return faultsAt(from, load(from - 1), highHalf(load(from)), tables);
    };
    __m256i faults = at(head + 32);
    std::size_t from = 32;
    for (; from + 32 <= size; from += 32) {
        // ASCII, and three bytes of ASCII before it, has nothing to find.
        if (_mm256_movemask_epi8(_mm256_or_si256(load(bytes + from), load(bytes + from - 3))) == 0) continue;
        faults = _mm256_or_si256(faults, at(bytes + from));
    }
    // The last vector overlaps the one before it when the size is not a multiple of 32.
    if (from < size) faults = _mm256_or_si256(faults, at(bytes + size - 32));
    return faults;
}

// A byte that starts no sequence, last in the block: the vectors see it only with a byte after it.
bool endsWithNoLead(const std::uint8_t* bytes, std::size_t size) {
    const std::uint8_t last = bytes[size - 1];
    return last >= 0xc0 && sequenceLength(last) == 0;
}

}  // namespace

bool validUtf8Avx2(const std::uint8_t* bytes, std::size_t size, const CheckState& state) {
    if (size < 64) return validUtf8Scalar(bytes, size, state);
    if (endsWithNoLead(bytes, size)) return false;
    const __m256i faults = blockFaults(bytes, size, state);
    return _mm256_testz_si256(faults, faults) != 0;
}

std::size_t plainUtf8PrefixAvx2(const std::uint8_t* bytes, std::size_t size, const CheckState& state) {
    if (size < 64 || state.pendingCr) return 0;
    const Tables tables{both(beforeHigh), both(beforeLow), both(byteHigh)};
    const auto faultsOf = [&](const std::uint8_t* from) {
        const __m256i vector = load(from);
        const __m256i before = load(from - 1);
        const __m256i high = highHalf(vector);
        const __m256i controls = controlsAt(vector, before, high);
        // ASCII, and three bytes of ASCII before it, has no UTF-8 fault.
        if (_mm256_movemask_epi8(_mm256_or_si256(vector, load(from - 3))) == 0) return controls;
        return _mm256_or_si256(faultsAt(from, before, high, tables), controls);
    };
    // The first vector is read with the held bytes laid out before it, zeros before those: no
    // CR before the span.
    alignas(32) std::uint8_t head[64] = {};
    std::memcpy(head + 32 - state.heldCount, state.held.data(), state.heldCount);
    std::memcpy(head + 32, bytes, 32);
    __m256i faults = faultsOf(head + 32);
    std::size_t passed = 0;  // the end of the plain chunks so far
    for (std::size_t from = 32, chunkEnd = std::min(size, plainChunk);;
         chunkEnd = std::min(size, chunkEnd + plainChunk)) {
        for (; from + 32 <= chunkEnd; from += 32) faults = _mm256_or_si256(faults, faultsOf(bytes + from));
        // The span's last vector overlaps the one before it when its size is not a multiple of 32.
        if (from < chunkEnd) {
            faults = _mm256_or_si256(faults, faultsOf(bytes + chunkEnd - 32));
            from = chunkEnd;
        }
        if (_mm256_testz_si256(faults, faults) == 0) break;
        passed = chunkEnd;
        if (chunkEnd == size) break;
    }
    // A CR, or a byte that starts no sequence, at the end is told by the byte after it.
    while (passed != 0 && (bytes[passed - 1] == cr || endsWithNoLead(bytes, passed)))
        passed = (passed - 1) / plainChunk * plainChunk;
    return passed;
}

}  // namespace engine
