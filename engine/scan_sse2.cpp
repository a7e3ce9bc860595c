// SPDX-License-Identifier: BSD-2-Clause
#include <emmintrin.h>

#include "engine/scan_vector.h"

namespace engine {

namespace {

struct Sse2 {
    using Bytes = __m128i;
    static constexpr std::size_t width = 16;
    static Bytes zero() { return _mm_setzero_si128(); }
    static Bytes load(const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const Bytes*>(at)); }
    static Bytes equal(Bytes bytes, std::uint8_t value) {
        return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(value)));
    }
    static Bytes both(Bytes a, Bytes b) { return _mm_and_si128(a, b); }
    static Bytes either(Bytes a, Bytes b) { return _mm_or_si128(a, b); }
    static Bytes butNot(Bytes a, Bytes b) { return _mm_andnot_si128(b, a); }
    static Bytes differ(Bytes a, Bytes b) { return _mm_xor_si128(a, b); }
    // Adding 96 maps 32..126 onto -128..-34 as signed bytes; every other value lies above.
    static Bytes printable(Bytes bytes) {
        const Bytes shifted = _mm_add_epi8(bytes, _mm_set1_epi8(96));
        return _mm_cmpgt_epi8(_mm_set1_epi8(-33), shifted);
    }
    // 32 and above, but not 127: no control.
    static Bytes notControl(Bytes bytes) {
        const Bytes high = _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(32)), bytes);
        return _mm_andnot_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(127)), high);
    }
    static bool all(Bytes bytes) { return _mm_movemask_epi8(bytes) == 0xffff; }
    static std::uint32_t mask(Bytes bytes) { return static_cast<std::uint32_t>(_mm_movemask_epi8(bytes)); }
    // Each byte's predecessor, the first one's from the end of `before`.
    static Bytes previous(Bytes before, Bytes bytes) {
        return _mm_or_si128(_mm_slli_si128(bytes, 1), _mm_srli_si128(before, 15));
    }
    // Each byte's successor, the last one's from the start of `after`.
    static Bytes following(Bytes bytes, Bytes after) {
        return _mm_or_si128(_mm_srli_si128(bytes, 1), _mm_slli_si128(after, 15));
    }
    // SSE2 has no byte shuffle to look the bytes up with, so the lookup goes a byte at a time
    // through the table; only settings other than the default come this way. Where no printable
    // value is a hit (accepted control bytes, nothing flagged), a vector of printable bytes, as
    // most of a text is, needs no lookup; nor, where no value above 127 is one either (UTF-8), a
    // vector with no control.
    struct Lookup {
        const bool* hit;
        bool printablePass;
        bool highPass;
    };
    static Lookup lookupFor(const CheckTable& table) {
        bool printablePass = true;
        for (std::size_t value = 32; value <= 126; ++value)
            printablePass = printablePass && !table.hit[value];
        bool highPass = printablePass;
        for (std::size_t value = 128; value < 256; ++value) highPass = highPass && !table.hit[value];
        return {table.hit.data(), printablePass, highPass};
    }
    static Bytes notHit(Bytes bytes, Lookup lookup) {
        if (lookup.printablePass) {
            const Bytes passed = lookup.highPass ? notControl(bytes) : printable(bytes);
            if (all(passed)) return passed;
        }
        alignas(16) std::uint8_t values[16];
        _mm_store_si128(reinterpret_cast<Bytes*>(values), bytes);
        for (std::uint8_t& value : values) value = lookup.hit[value] ? 0 : 0xff;
        return _mm_load_si128(reinterpret_cast<const Bytes*>(values));
    }
};

}  // namespace

void findHitsSse2(const std::uint8_t* bytes, std::size_t size, const CheckTable& table, HitMask& hits) {
    findHitsWith<Sse2>(bytes, size, table, hits);
}

}  // namespace engine
