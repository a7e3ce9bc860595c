// SPDX-License-Identifier: BSD-2-Clause
// The plain-text finder of engine/plain.h, written once for any vector width and included by one
// file per instruction set, like scan_vector.h: one pass over each 64-byte word tests its bytes
// against the table's hits, its CR LF pairs and, under UTF-8, its sequences, and counts its LFs.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "engine/ascii.h"
#include "engine/plain.h"
#include "engine/utf8.h"
#include "engine/utf8_tables.h"

namespace engine {

namespace {

// The UTF-8 tables in a vector's every 16-byte lane.
template <typename V>
struct Utf8Lookup {
    typename V::Bytes beforeHigh;
    typename V::Bytes beforeLow;
    typename V::Bytes byteHigh;
};

template <typename V>
Utf8Lookup<V> utf8Lookup() {
    return {V::lanes(utf8tables::beforeHigh), V::lanes(utf8tables::beforeLow),
            V::lanes(utf8tables::byteHigh)};
}

// Not zero where a byte of the vector at `at`, which has three bytes before it, ends a UTF-8
// fault; `high` the vector's high halves.
template <typename V>
[[gnu::always_inline]] inline typename V::Bytes utf8Faults(const std::uint8_t* at, typename V::Bytes high,
                                                           const Utf8Lookup<V>& lookup) {
    const typename V::Bytes before = V::load(at - 1);
    const typename V::Bytes pairs = V::andBytes(V::andBytes(V::lookup(lookup.beforeHigh, V::highHalf(before)),
                                                            V::lookup(lookup.beforeLow, V::lowHalf(before))),
                                                V::lookup(lookup.byteHigh, high));
    // The top bit where two bytes back is E0 or above, or three back F0 or above.
    return V::xorBytes(pairs, V::topBits(V::orBytes(V::saturatingLess(V::load(at - 2), 0x60),
                                                    V::saturatingLess(V::load(at - 3), 0x70))));
}

// Whether the `count` words of 64 bytes at `at`, which have three bytes before them, are plain
// text; their LFs added to `lfs`, and what they carry to the next word into `carry`, when they are.
template <typename V, bool utf8, bool highHits, bool pairs, bool lfAccepted, std::size_t count>
[[gnu::always_inline]] inline bool plainWords(const std::uint8_t* at, typename V::Counter& lfs,
                                              typename V::Carry& carry, const Utf8Lookup<V>& lookup) {
    typename V::Counter wordLfs{};
    typename V::Carry carried = carry;
    typename V::Mask bad = V::noMask();
    typename V::Bytes faults = V::zero();
    for (std::size_t word = 0; word < count; ++word) {
        // ASCII, with three bytes of ASCII before it, holds no UTF-8 fault.
        const bool ascii = !utf8 || V::asciiWord(at + word * 64);
        for (std::size_t lane = 0; lane < 64 / V::width; ++lane) {
            const std::uint8_t* const from = at + word * 64 + lane * V::width;
            const typename V::Bytes bytes = V::load(from);
            const typename V::Mask lfMask = V::equal(bytes, lf);
            V::count(wordLfs, lfMask);
            typename V::Mask hits = highHits ? V::unprintable(bytes) : V::controls(bytes);
            if constexpr (pairs) {
                const typename V::Mask crs = V::equal(bytes, cr);
                const typename V::Mask afterCr = V::afterCr(from, crs, carried);
                const typename V::Mask unpaired =
                    lfAccepted ? V::butNot(afterCr, lfMask) : V::differ(afterCr, lfMask);
                // The hits hold every CR and LF: turning those over takes them out.
                hits = V::either(V::differ(V::differ(hits, crs), lfMask), unpaired);
            } else if constexpr (lfAccepted) {
                hits = V::differ(hits, lfMask);
            }
            bad = V::either(bad, hits);
            if (utf8 && !ascii) faults = V::orBytes(faults, utf8Faults<V>(from, V::highHalf(bytes), lookup));
        }
    }
    if (!V::noneOf(bad) || !V::allZero(faults)) return false;
    V::add(lfs, wordLfs);
    carry = carried;
    return true;
}

template <typename V, bool utf8, bool highHits, bool pairs, bool lfAccepted>
PlainText findPlain(const std::uint8_t* bytes, std::size_t size, const CheckState& state) {
    PlainText found;
    if (state.pendingCr || size < 64) return found;
    const Utf8Lookup<V> lookup = utf8 ? utf8Lookup<V>() : Utf8Lookup<V>{};
    const std::size_t words = size / 64;
    // The first word is read with the held bytes laid out before it, zeros before those: no CR
    // before the span, and after a complete character the next byte is checked as after ASCII.
    std::array<std::uint8_t, 128> head{};
    std::memcpy(head.data() + 64 - state.heldCount, state.held.data(), state.heldCount);
    std::memcpy(head.data() + 64, bytes, 64);
    typename V::Counter lfs{};
    typename V::Carry carry{};  // no CR before the span: none is pending
    std::size_t word = 0;
    const auto plain = [&]<std::size_t count>(const std::uint8_t* at) {
        return plainWords<V, utf8, highHits, pairs, lfAccepted, count>(at, lfs, carry, lookup);
    };
    if (plain.template operator()<1>(head.data() + 64)) {
        // Counted in runs as long as the counter holds, the first word's count taken out before
        // them; tested four words at a time, then the words of a four that is not plain one by one.
        found.lfs += V::total(lfs);
        for (word = 1; word < words;) {
            const std::size_t runEnd = std::min(words, word + V::wordsCounted);
            while (word + 4 <= runEnd && plain.template operator()<4>(bytes + word * 64)) word += 4;
            while (word < runEnd && plain.template operator()<1>(bytes + word * 64)) ++word;
            found.lfs += V::total(lfs);
            if (word != runEnd) break;
        }
    }
    found.lfs += V::total(lfs);
    found.size = word * 64;
    // A CR, or a byte that starts no sequence, at the end is told by the byte after it.
    if (found.size != 0) {
        const std::uint8_t last = bytes[found.size - 1];
        if ((pairs && last == cr) || (utf8 && last >= 0xc0 && sequenceLength(last) == 0)) --found.size;
    }
    return found;
}

template <typename V, unsigned index>
PlainText findPlainOf(const std::uint8_t* bytes, std::size_t size, const CheckState& state) {
    return findPlain<V, (index & 8U) != 0, (index & 4U) != 0, (index & 2U) != 0, (index & 1U) != 0>(
        bytes, size, state);
}

template <typename V, unsigned... indices>
PlainTextFinder pickPlain(const PlainShape& shape, std::integer_sequence<unsigned, indices...> /*all*/) {
    constexpr std::array<PlainTextFinder, sizeof...(indices)> finders{findPlainOf<V, indices>...};
    return finders[shapeIndex(shape)];
}

template <typename V>
PlainTextFinder plainFinder(const PlainShape& shape) {
    return pickPlain<V>(shape, std::make_integer_sequence<unsigned, 16>{});
}

}  // namespace

}  // namespace engine
