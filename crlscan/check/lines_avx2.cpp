// SPDX-License-Identifier: BSD-2-Clause
// The LF count of lines.cpp with AVX2, built for it alone and run only where the processor has it.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "crlscan/check/lines_vector.h"
#include "engine/ascii.h"

namespace crlscan {

std::int64_t countLfAvx2(const std::uint8_t* first, const std::uint8_t* last) {
    const __m256i lfs = _mm256_set1_epi8(static_cast<char>(engine::lf));
    const __m256i zero = _mm256_setzero_si256();
    constexpr std::size_t lanes = 32;
    // Byte counters hold up to 255 before they are summed.
    constexpr std::size_t rows = 255;
    std::int64_t total = 0;
    auto left = static_cast<std::size_t>(last - first);
    while (left >= lanes) {
        const std::size_t run = std::min(rows, left / lanes);
        __m256i counts = zero;
        for (std::size_t row = 0; row < run; ++row) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + row * lanes));
            counts = _mm256_sub_epi8(counts, _mm256_cmpeq_epi8(bytes, lfs));
        }
        const __m256i sums = _mm256_sad_epu8(counts, zero);
        total += _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                 _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3);
        first += run * lanes;
        left -= run * lanes;
    }
    for (; first != last; ++first) total += *first == engine::lf;
    return total;
}

}  // namespace crlscan
