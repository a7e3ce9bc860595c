/*
 * Supplies 16-byte SSE2 loads and compares to the width-independent template and exposes the
 * result as an ordinary function, so that its callers need no intrinsics.
 */
#include <emmintrin.h>

#include "checker/bytescan_vector.h"

namespace {

struct Sse2 {
    static constexpr std::size_t width = 16;
    static __m128i load(const std::uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    // Adding 96 maps 32..126 onto -128..-34 as signed bytes; every other value lies above.
    static std::uint32_t nonPrintable(__m128i block) {
        const __m128i shifted = _mm_add_epi8(block, _mm_set1_epi8(96));
        // The compare is signed: 126 becomes -34 and leaves its bit clear, while 127 becomes -33
        // and 31 becomes 127, so both set theirs.
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(shifted, _mm_set1_epi8(-34))));
    }
    static std::uint32_t equal(__m128i block, std::uint8_t value) {
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(value)))));
    }
};

}  // namespace

std::size_t skipCopyableSse2(const std::uint8_t* bytes, std::size_t at, std::size_t size,
                             const ScanTable& table) {
    return skipCopyableVector<Sse2>(bytes, at, size, table);
}
