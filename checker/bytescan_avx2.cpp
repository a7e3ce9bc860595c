#include <immintrin.h>

#include "checker/bytescan_vector.h"

namespace {

struct Avx2 {
    static constexpr std::size_t width = 32;
    static __m256i load(const std::uint8_t* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    // Adding 96 maps 32..126 onto -128..-34 as signed bytes; every other value lies above.
    static std::uint32_t nonPrintable(__m256i block) {
        const __m256i shifted = _mm256_add_epi8(block, _mm256_set1_epi8(96));
        return static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpgt_epi8(shifted, _mm256_set1_epi8(-34))));
    }
    static std::uint32_t equal(__m256i block, std::uint8_t value) {
        return static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(block, _mm256_set1_epi8(static_cast<char>(value)))));
    }
};

}  // namespace

std::size_t skipCopyableAvx2(const std::uint8_t* bytes, std::size_t at, std::size_t size,
                             const ScanTable& table) {
    return skipCopyableVector<Avx2>(bytes, at, size, table);
}
