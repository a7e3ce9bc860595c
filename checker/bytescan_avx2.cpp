// SPDX-License-Identifier: BSD-2-Clause
#include <immintrin.h>

#include "checker/bytescan_vector.h"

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
};

}  // namespace

void findStopsAvx2(const std::uint8_t* bytes, std::size_t size, const ScanTable& table, StopMask& stops) {
    findStopsVector<Avx2>(bytes, size, table, stops);
}
