// SPDX-License-Identifier: BSD-2-Clause
// The vector form of findHits, written once for any vector width. Included by one file per
// instruction set, each compiled for that set; everything here has internal linkage and uses raw
// pointers only, so nothing compiled for a wider set can stand in for code the baseline build
// shares. The hot path of both programs: changes here are measured with bench/run.
#pragma once

#include "engine/scan.h"

namespace engine {

namespace {

// Which values the hits are, as the table tells: the cheaper scans test for the two sets that
// a few instructions tell, the others look each value up.
enum class HitSet : std::uint8_t {
    Lookup,       // any
    Unprintable,  // outside 32 to 126
    Controls,     // 0 to 31 and 127 (under UTF-8, which checks the others apart)
};

// The bytes of a vector that are no hit, for a set a few instructions tell.
template <typename V, HitSet set>
[[gnu::always_inline]] inline typename V::Bytes passedBy(typename V::Bytes bytes) {
    if constexpr (set == HitSet::Controls) return V::notControl(bytes);
    return V::printable(bytes);
}

// The hits among one vector of bytes, less both halves of every CR LF pair. `before` and `after`
// are the vectors on either side, zero at the ends of the block, so that no pair reaches past
// it. The hit set says how the hits are told: by two or three instructions, or by the table's
// lookup.
template <typename V, HitSet set>
[[gnu::always_inline]] inline std::uint32_t laneHits(typename V::Bytes before, typename V::Bytes bytes,
                                                     typename V::Bytes after, bool pairing,
                                                     const typename V::Lookup& lookup) {
    typename V::Bytes passed = set == HitSet::Lookup ? V::notHit(bytes, lookup) : passedBy<V, set>(bytes);
    if (pairing) {
        const auto pairedCr = V::both(V::equal(bytes, cr), V::equal(V::following(bytes, after), lf));
        const auto pairedLf = V::both(V::equal(bytes, lf), V::equal(V::previous(before, bytes), cr));
        passed = V::either(passed, V::either(pairedCr, pairedLf));
    }
    constexpr std::uint32_t everyByte = V::width == 32 ? 0xffffffffU : (std::uint32_t{1} << V::width) - 1;
    return V::mask(passed) ^ everyByte;
}

// Whether 64 bytes are plain CR LF text, with no hit: bytes the set passes, and CRs and
// LFs where every LF follows a CR and every CR precedes an LF, but for a CR at the end, whose LF
// the next word's test or working out sees. The byte before `bytes` must be readable. Cheaper
// than working the hits out, and the answer for nearly every word of clean text.
template <typename V, HitSet set>
[[gnu::always_inline]] inline bool plainWord(const std::uint8_t* bytes) {
    typename V::Bytes good = V::equal(V::zero(), 0);
    for (std::size_t lane = 0; lane < 64; lane += V::width) {
        const typename V::Bytes vector = V::load(bytes + lane);
        const typename V::Bytes lfs = V::equal(vector, lf);
        const typename V::Bytes allowed =
            V::either(passedBy<V, set>(vector), V::either(V::equal(vector, cr), lfs));
        const typename V::Bytes unpaired = V::differ(lfs, V::equal(V::load(bytes + lane - 1), cr));
        good = V::both(good, V::butNot(allowed, unpaired));
    }
    return V::all(good);
}

// The hits among 64 bytes, one vector at a time; `before` and `current` carry the vectors on
// from word to word. The last word of the block has nothing after it.
template <typename V, HitSet set, bool lastWord>
[[gnu::always_inline]] inline std::uint64_t wordHits(const std::uint8_t* bytes, typename V::Bytes& before,
                                                     typename V::Bytes& current, bool pairing,
                                                     const typename V::Lookup& lookup) {
    std::uint64_t found = 0;
    for (std::size_t lane = 0; lane < 64 / V::width; ++lane) {
        const bool end = lastWord && lane + 1 == 64 / V::width;
        const typename V::Bytes after = end ? V::zero() : V::load(bytes + (lane + 1) * V::width);
        found |= std::uint64_t{laneHits<V, set>(before, current, after, pairing, lookup)}
                 << (lane * V::width);
        before = current;
        current = after;
    }
    return found;
}

// Passes over the words from `word` on that are plain text, leaving them without hits, never
// the last word of the block: nothing after it shows whether its last CR has its LF. Returns
// the first word that is not passed over.
template <typename V, HitSet set>
std::size_t passPlainWords(const std::uint8_t* bytes, std::size_t word, std::size_t words, HitMask& hits,
                           std::uint64_t& any) {
    const std::size_t first = word;
    while (word + 1 < words && plainWord<V, set>(bytes + word * 64)) hits.words[word++] = 0;
    // A CR that ends the last plain word is a hit after all when no LF begins the next.
    if (word != first && bytes[word * 64 - 1] == cr && bytes[word * 64] != lf) {
        hits.words[word - 1] = std::uint64_t{1} << 63;
        any = 1;
    }
    return word;
}

// The block 64 bytes at a time, one word of the mask each; the rest of the block, under 64
// bytes, one byte at a time. While the block has shown no hit, the words after one are first
// tested for plain text, which is cheaper than working their hits out.
template <typename V, HitSet set>
void findHitsVector(const std::uint8_t* bytes, std::size_t size, const CheckTable& table, HitMask& hits) {
    // Copied out of the table: the stores into the mask could otherwise make the compiler read
    // them again for every word.
    const bool pairing = pairsPass(table);
    const typename V::Lookup lookup = V::lookupFor(table);
    const std::size_t words = size / 64;
    const std::size_t rest = words * 64;
    const bool plainTest = set != HitSet::Lookup && pairing;
    typename V::Bytes before = V::zero();
    typename V::Bytes current = words > 0 ? V::load(bytes) : V::zero();
    std::uint64_t any = 0;  // not 0 once a hit is found
    const auto workOut = [&](std::size_t word) {
        const std::uint8_t* const at = bytes + word * 64;
        const std::uint64_t found = word + 1 < words
                                        ? wordHits<V, set, false>(at, before, current, pairing, lookup)
                                        : wordHits<V, set, true>(at, before, current, pairing, lookup);
        hits.words[word] = found;
        any |= found;
    };
    std::size_t word = 0;
    while (word < words && any == 0) {
        workOut(word++);
        if (any != 0 || !plainTest) continue;
        const std::size_t next = passPlainWords<V, set>(bytes, word, words, hits, any);
        if (next != word) {
            before = V::load(bytes + next * 64 - V::width);
            current = V::load(bytes + next * 64);
            word = next;
        }
    }
    while (word < words) workOut(word++);
    for (std::size_t past = words; past < scanBlockLimit / 64; ++past) hits.words[past] = 0;
    // A CR that ends the last vector pairs with an LF that begins the rest.
    const bool pairedAcross =
        pairing && rest != 0 && rest < size && bytes[rest - 1] == cr && bytes[rest] == lf;
    if (pairedAcross) hits.words[words - 1] &= ~(std::uint64_t{1} << 63);
    std::uint32_t occupied = 0;
    for (std::size_t held = 0; any != 0 && held < words; ++held) {
        occupied |= std::uint32_t{hits.words[held] != 0} << held;
    }
    hits.occupied = occupied;
    markHitsScalar(bytes, rest + (pairedAcross ? 1 : 0), size, table, hits);
}

template <typename V>
void findHitsWith(const std::uint8_t* bytes, std::size_t size, const CheckTable& table, HitMask& hits) {
    if (table.hitsAreUnprintable)
        findHitsVector<V, HitSet::Unprintable>(bytes, size, table, hits);
    else if (table.hitsAreControls)
        findHitsVector<V, HitSet::Controls>(bytes, size, table, hits);
    else
        findHitsVector<V, HitSet::Lookup>(bytes, size, table, hits);
}

}  // namespace

}  // namespace engine
