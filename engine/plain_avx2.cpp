// SPDX-License-Identifier: BSD-2-Clause
// The plain-text finder with AVX2: byte masks in vectors, the LFs counted in byte counters.
#include <immintrin.h>

#include "engine/plain_vector.h"

namespace engine {

namespace {

struct Avx2 {
    using Bytes = __m256i;
    using Mask = __m256i;  // all ones in the bytes it holds
    static constexpr std::size_t width = 32;
    // Two vectors a word, one count each, and a byte counter holds 255.
    static constexpr std::size_t wordsCounted = 127;

    struct Counter {
        __m256i counts = _mm256_setzero_si256();
    };

    // Nothing: the byte before a vector is read again.
    struct Carry {};

    static Bytes zero() { return _mm256_setzero_si256(); }
    static Bytes load(const std::uint8_t* at) {
        return _mm256_loadu_si256(reinterpret_cast<const Bytes*>(at));
    }
    static Bytes lanes(const std::uint8_t (&table)[16]) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
    }
    static Mask equal(Bytes bytes, std::uint8_t value) {
        return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(value)));
    }
    // 0 to 31 and 127.
    static Mask controls(Bytes bytes) {
        const Mask low = _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, _mm256_set1_epi8(31)), bytes);
        return _mm256_or_si256(low, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(127)));
    }
    // Outside 32 to 126: adding 96 maps those onto -128 to -34 as signed bytes, the others above.
    static Mask unprintable(Bytes bytes) {
        const Bytes shifted = _mm256_add_epi8(bytes, _mm256_set1_epi8(96));
        return _mm256_cmpgt_epi8(shifted, _mm256_set1_epi8(-34));
    }
    // The bytes after a CR, told by the bytes one back.
    static Mask afterCr(const std::uint8_t* at, Mask /*crs*/, Carry& /*carry*/) {
        return equal(load(at - 1), cr);
    }
    static Mask noMask() { return _mm256_setzero_si256(); }
    static Mask either(Mask a, Mask b) { return _mm256_or_si256(a, b); }
    static Mask butNot(Mask a, Mask b) { return _mm256_andnot_si256(b, a); }
    static Mask differ(Mask a, Mask b) { return _mm256_xor_si256(a, b); }
    static bool noneOf(Mask mask) { return _mm256_testz_si256(mask, mask) != 0; }

    static Bytes andBytes(Bytes a, Bytes b) { return _mm256_and_si256(a, b); }
    static Bytes orBytes(Bytes a, Bytes b) { return _mm256_or_si256(a, b); }
    static Bytes xorBytes(Bytes a, Bytes b) { return _mm256_xor_si256(a, b); }
    static Bytes highHalf(Bytes bytes) {
        return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0f));
    }
    static Bytes lowHalf(Bytes bytes) { return _mm256_and_si256(bytes, _mm256_set1_epi8(0x0f)); }
    static Bytes lookup(Bytes table, Bytes halves) { return _mm256_shuffle_epi8(table, halves); }
    static Bytes saturatingLess(Bytes bytes, std::uint8_t value) {
        return _mm256_subs_epu8(bytes, _mm256_set1_epi8(static_cast<char>(value)));
    }
    static Bytes topBits(Bytes bytes) { return _mm256_and_si256(bytes, _mm256_set1_epi8(-128)); }
    static bool allZero(Bytes bytes) { return _mm256_testz_si256(bytes, bytes) != 0; }
    // The 64 bytes at `at` and the three before them are all below 128.
    static bool asciiWord(const std::uint8_t* at) {
        const Bytes all = _mm256_or_si256(_mm256_or_si256(load(at - 3), load(at)), load(at + 32));
        return _mm256_movemask_epi8(all) == 0;
    }

    static void count(Counter& counter, Mask lfs) { counter.counts = _mm256_sub_epi8(counter.counts, lfs); }
    static void add(Counter& counter, const Counter& more) {
        counter.counts = _mm256_add_epi8(counter.counts, more.counts);
    }
    // The count so far; the counter starts again from 0.
    static std::int64_t total(Counter& counter) {
        const __m256i sums = _mm256_sad_epu8(counter.counts, _mm256_setzero_si256());
        counter.counts = _mm256_setzero_si256();
        return _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) + _mm256_extract_epi64(sums, 2) +
               _mm256_extract_epi64(sums, 3);
    }
};

}  // namespace

PlainTextFinder plainTextAvx2(const PlainShape& shape) {
    return plainFinder<Avx2>(shape);
}

}  // namespace engine
