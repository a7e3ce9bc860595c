// SPDX-License-Identifier: BSD-2-Clause
// The plain-text finder with AVX-512 (BW): one vector a word, masks in mask registers, the LFs
// counted by their masks' bits.
#include <immintrin.h>

#include <bit>
#include <utility>

#include "engine/plain_vector.h"

namespace engine {

namespace {

struct Avx512 {
    using Bytes = __m512i;
    using Mask = __mmask64;
    static constexpr std::size_t width = 64;
    static constexpr std::size_t wordsCounted = std::size_t{1} << 40;

    struct Counter {
        std::int64_t count = 0;
    };

    // Whether the last byte of the word before is a CR.
    using Carry = std::uint64_t;

    static Bytes zero() { return _mm512_setzero_si512(); }
    static Bytes load(const std::uint8_t* at) { return _mm512_loadu_si512(at); }
    static Bytes lanes(const std::uint8_t (&table)[16]) {
        // The masked form: the plain one leaves GCC warning of its undefined source.
        return _mm512_maskz_broadcast_i32x4(0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
    }
    static Mask equal(Bytes bytes, std::uint8_t value) {
        return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(value)));
    }
    // 0 to 31 and 127.
    static Mask controls(Bytes bytes) {
        return _mm512_cmplt_epu8_mask(bytes, _mm512_set1_epi8(32)) |
               _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(127));
    }
    // Outside 32 to 126.
    static Mask unprintable(Bytes bytes) {
        return _mm512_cmpge_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(32)), _mm512_set1_epi8(95));
    }
    // The bytes after a CR, the CR mask moved up by one.
    static Mask afterCr(const std::uint8_t* /*at*/, Mask crs, Carry& carry) {
        const Mask after = crs << 1U | carry;
        carry = crs >> 63U;
        return after;
    }
    static Mask noMask() { return 0; }
    static Mask either(Mask a, Mask b) { return a | b; }
    static Mask butNot(Mask a, Mask b) { return a & ~b; }
    static Mask differ(Mask a, Mask b) { return a ^ b; }
    static bool noneOf(Mask mask) { return mask == 0; }

    static Bytes andBytes(Bytes a, Bytes b) { return _mm512_and_si512(a, b); }
    static Bytes orBytes(Bytes a, Bytes b) { return _mm512_or_si512(a, b); }
    static Bytes xorBytes(Bytes a, Bytes b) { return _mm512_xor_si512(a, b); }
    static Bytes highHalf(Bytes bytes) {
        return _mm512_and_si512(_mm512_srli_epi16(bytes, 4), _mm512_set1_epi8(0x0f));
    }
    static Bytes lowHalf(Bytes bytes) { return _mm512_and_si512(bytes, _mm512_set1_epi8(0x0f)); }
    static Bytes lookup(Bytes table, Bytes halves) { return _mm512_shuffle_epi8(table, halves); }
    static Bytes saturatingLess(Bytes bytes, std::uint8_t value) {
        return _mm512_subs_epu8(bytes, _mm512_set1_epi8(static_cast<char>(value)));
    }
    static Bytes topBits(Bytes bytes) { return _mm512_and_si512(bytes, _mm512_set1_epi8(-128)); }
    static bool allZero(Bytes bytes) { return _mm512_test_epi8_mask(bytes, bytes) == 0; }
    // The 64 bytes at `at` and the three before them are all below 128.
    static bool asciiWord(const std::uint8_t* at) {
        return _mm512_movepi8_mask(_mm512_or_si512(load(at - 3), load(at))) == 0;
    }

    static void count(Counter& counter, Mask lfs) { counter.count += std::popcount(lfs); }
    static void add(Counter& counter, const Counter& more) { counter.count += more.count; }
    static std::int64_t total(Counter& counter) { return std::exchange(counter.count, 0); }
};

}  // namespace

PlainTextFinder plainTextAvx512(const PlainShape& shape) {
    return plainFinder<Avx512>(shape);
}

}  // namespace engine
