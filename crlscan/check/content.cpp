// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/check/content.h"

#include <array>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace crlscan {

namespace {

// Sorts bytes into line ends, printable, control and NUL, and judges from the sums whether content
// is text or binary. Spans and runs of zeros add to one ContentCounts, which contentOf then
// judges. The sums don't depend on how the bytes are split, but the last byte does matter, so
// pieces must be counted in file order. The table and the SSE2 code must class each byte alike, as
// the table also finishes what the vectors leave.
enum Kind : std::uint8_t { LineEnd, Printable, Control, Nul };

constexpr std::array<std::uint8_t, 256> kinds = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        if (value == '\n' || value == '\r') {
            table[value] = LineEnd;
        } else if (value == 0) {
            // Tested before the control range, which would otherwise take 0 as well.
            table[value] = Nul;
        } else if (value == 127 ||
                   (value < 32 && value != '\b' && value != '\t' && value != '\f' && value != 27)) {
            table[value] = Control;
        } else {
            table[value] = Printable;
        }
    }
    return table;
}();

constexpr std::uint8_t ctrlZ = 26;

// What countContent adds up; control counts NUL too.
struct Sums {
    std::int64_t nul = 0;
    std::int64_t control = 0;
    std::int64_t ends = 0;  // CR, LF
};

void addByTable(Sums& sums, std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t value : bytes) {
        const Kind kind = static_cast<Kind>(kinds[value]);
        sums.nul += kind == Nul ? 1 : 0;
        sums.control += kind == Control || kind == Nul ? 1 : 0;
        sums.ends += kind == LineEnd ? 1 : 0;
    }
}

#if defined(__SSE2__)
// 16 bytes at a time, in byte-wide counters emptied every 255 rounds: the table above, looked
// up per byte, took longer than the check that follows it on a small file.
void addByVector(Sums& sums, std::span<const std::uint8_t> bytes) {
    const std::size_t whole = bytes.size() / 16 * 16;
    const auto splat = [](int value) { return _mm_set1_epi8(static_cast<char>(value)); };
    const __m128i top = splat(31);
    std::size_t at = 0;
    while (at < whole) {
        __m128i nul = _mm_setzero_si128();
        __m128i control = _mm_setzero_si128();
        __m128i ends = _mm_setzero_si128();
        // A lane gains at most 1 a round, so 255 rounds just fit a byte; one more could wrap it to
        // 0.
        for (int round = 0; round < 255 && at < whole; ++round, at += 16) {
            const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
            const auto is = [&value, &splat](int byte) { return _mm_cmpeq_epi8(value, splat(byte)); };
            // An unsigned "at most 31": the minimum with 31 leaves such bytes unchanged. A signed
            // compare would take bytes above 127 as negative, and so as control.
            const __m128i below32 = _mm_cmpeq_epi8(_mm_min_epu8(value, top), value);
            const __m128i end = _mm_or_si128(is('\n'), is('\r'));
            const __m128i shown =
                _mm_or_si128(_mm_or_si128(is('\b'), is('\t')), _mm_or_si128(is('\f'), is(27)));
            const __m128i controlled =
                _mm_or_si128(_mm_andnot_si128(_mm_or_si128(end, shown), below32), is(127));
            // A match is 0xFF, that is -1, so subtracting it adds 1.
            nul = _mm_sub_epi8(nul, is(0));
            control = _mm_sub_epi8(control, controlled);
            ends = _mm_sub_epi8(ends, end);
        }
        const auto total = [](__m128i counters) {
            // Sums each half's eight counters into a 64-bit number; the two halves are then added.
            const __m128i pairs = _mm_sad_epu8(counters, _mm_setzero_si128());
            return static_cast<std::int64_t>(_mm_cvtsi128_si64(pairs)) +
                   static_cast<std::int64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(pairs, pairs)));
        };
        sums.nul += total(nul);
        sums.control += total(control);
        sums.ends += total(ends);
    }
    // The last 0 to 15 bytes, too few for a vector.
    addByTable(sums, bytes.subspan(whole));
}
#endif

}  // namespace

void countContent(ContentCounts& counts, std::span<const std::uint8_t> bytes) {
    // Keeps `last` from the span before; back() also needs a byte.
    if (bytes.empty()) return;
    Sums sums;
#if defined(__SSE2__)
    addByVector(sums, bytes);
#else
    addByTable(sums, bytes);
#endif
    counts.nul += sums.nul;
    counts.control += sums.control;
    // Control already includes NUL: 100 bytes with 3 line ends and 2 control bytes, one a NUL,
    // leave 95 printable.
    counts.printable += static_cast<std::int64_t>(bytes.size()) - sums.ends - sums.control;
    counts.last = bytes.back();
    counts.any = true;
}

void countZeros(ContentCounts& counts, std::uint64_t zeros) {
    if (zeros == 0) return;
    counts.nul += static_cast<std::int64_t>(zeros);
    counts.control += static_cast<std::int64_t>(zeros);
    counts.last = 0;
    counts.any = true;
}

Content contentOf(const ContentCounts& counts) {
    if (counts.nul > 0) return Content::NulByte;
    // Never below zero, as a final Ctrl-Z was itself counted as control.
    const std::int64_t control = counts.control - (counts.any && counts.last == ctrlZ ? 1 : 0);
    // 127 printable bytes and one control byte give 0 < 1, binary; 128 give 1 < 1, text. Nothing
    // counted is text too.
    return (counts.printable >> 7) < control ? Content::ControlBytes : Content::Text;
}

std::string_view contentWords(Content content) {
    switch (content) {
        case Content::NulByte: return "NUL byte";
        case Content::ControlBytes: return "control bytes";
        case Content::Text: break;
    }
    return {};
}

}  // namespace crlscan
