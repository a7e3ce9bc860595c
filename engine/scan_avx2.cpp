// SPDX-License-Identifier: BSD-2-Clause
#include <immintrin.h>

#include "engine/scan_vector.h"

namespace engine {

namespace {

struct Avx2 {
    using Bytes = __m256i;
    static constexpr std::size_t width = 32;
    static Bytes zero() { return _mm256_setzero_si256(); }
    static Bytes load(const std::uint8_t* at) {
        return _mm256_loadu_si256(reinterpret_cast<const Bytes*>(at));
    }
    static Bytes equal(Bytes bytes, std::uint8_t value) {
        return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(value)));
    }
    static Bytes both(Bytes a, Bytes b) { return _mm256_and_si256(a, b); }
    static Bytes either(Bytes a, Bytes b) { return _mm256_or_si256(a, b); }
    static Bytes butNot(Bytes a, Bytes b) { return _mm256_andnot_si256(b, a); }
    static Bytes differ(Bytes a, Bytes b) { return _mm256_xor_si256(a, b); }
    // Adding 96 maps 32..126 onto -128..-34 as signed bytes; every other value lies above.
    static Bytes printable(Bytes bytes) {
        const Bytes shifted = _mm256_add_epi8(bytes, _mm256_set1_epi8(96));
        return _mm256_cmpgt_epi8(_mm256_set1_epi8(-33), shifted);
    }
    // 32 and above, but not 127: no control.
    static Bytes notControl(Bytes bytes) {
        const Bytes high = _mm256_cmpeq_epi8(_mm256_max_epu8(bytes, _mm256_set1_epi8(32)), bytes);
        return _mm256_andnot_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(127)), high);
    }
    static bool all(Bytes bytes) { return _mm256_testc_si256(bytes, _mm256_set1_epi8(-1)) != 0; }
    static std::uint32_t mask(Bytes bytes) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes)); }
    // Each byte's predecessor, the first one's from the end of `before`.
    static Bytes previous(Bytes before, Bytes bytes) {
        return _mm256_alignr_epi8(bytes, _mm256_permute2x128_si256(before, bytes, 0x21), 15);
    }
    // Each byte's successor, the last one's from the start of `after`.
    static Bytes following(Bytes bytes, Bytes after) {
        return _mm256_alignr_epi8(_mm256_permute2x128_si256(bytes, after, 0x21), bytes, 1);
    }
    // The table's hit rows, and the bit of a row each high half of a byte picks, in both lanes.
    struct Lookup {
        Bytes low;
        Bytes high;
        Bytes bits;
    };
    static Lookup lookupFor(const CheckTable& table) {
        const auto row = [](const std::array<std::uint8_t, 16>& entries) {
            return _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries.data())));
        };
        return {row(table.hitRows[0]), row(table.hitRows[1]),
                _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                                 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128)};
    }
    // A shuffle gives zero where the index has its top bit set: the low row answers for values
    // below 128, the high row, looked up with the top bit turned over, for the others.
    static Bytes notHit(Bytes bytes, const Lookup& lookup) {
        const Bytes low = _mm256_shuffle_epi8(lookup.low, bytes);
        const Bytes high = _mm256_shuffle_epi8(lookup.high, _mm256_xor_si256(bytes, _mm256_set1_epi8(-128)));
        const Bytes top = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0f));
        const Bytes bit = _mm256_shuffle_epi8(lookup.bits, top);
        return _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_or_si256(low, high), bit), _mm256_setzero_si256());
    }
};

}  // namespace

void findHitsAvx2(const std::uint8_t* bytes, std::size_t size, const CheckTable& table, HitMask& hits) {
    findHitsWith<Avx2>(bytes, size, table, hits);
}

}  // namespace engine
