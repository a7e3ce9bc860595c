// SPDX-License-Identifier: BSD-2-Clause
// The vector form of findStops, written once for any vector width. Included by one file per
// instruction set, each compiled for that set; everything here has internal linkage and uses raw
// pointers only, so nothing compiled for a wider set can stand in for code the baseline build
// shares.
#pragma once

#include "checker/bytescan.h"

namespace {

// The settings a scan reads in its loop, copied out of the table: the stores into the mask
// could otherwise make the compiler read them again for every word.
struct ScanSettings {
    std::uint8_t flagged[16];
    std::size_t flaggedCount;
    bool pairCr;
    bool controlCopied;
};

// The stops among one vector of bytes: those not printable, less both halves of every CR LF
// pair. `before` and `after` are the vectors on either side, zero at the ends of the block, so
// that no pair reaches past it.
template <typename V>
[[gnu::always_inline]] inline std::uint32_t laneStops(typename V::Bytes before, typename V::Bytes bytes,
                                                      typename V::Bytes after, const ScanSettings& settings) {
    typename V::Bytes passed = V::printable(bytes);
    if (settings.pairCr) {
        const auto pairedCr = V::both(V::equal(bytes, 13), V::equal(V::following(bytes, after), 10));
        const auto pairedLf = V::both(V::equal(bytes, 10), V::equal(V::previous(before, bytes), 13));
        passed = V::either(passed, V::either(pairedCr, pairedLf));
    }
    constexpr std::uint32_t everyByte = V::width == 32 ? 0xffffffffU : (std::uint32_t{1} << V::width) - 1;
    return V::mask(passed) ^ everyByte;
}

// Whether 64 bytes are plain CR LF text, with nothing to stop at: printable bytes, and CRs and
// LFs where every LF follows a CR and every CR precedes an LF, but for a CR at the end, whose LF
// the next word's test or working out sees. The byte before `bytes` must be readable. Cheaper
// than working the stops out, and the answer for nearly every word of clean text.
template <typename V>
[[gnu::always_inline]] inline bool plainWord(const std::uint8_t* bytes) {
    typename V::Bytes good = V::equal(V::zero(), 0);
    for (std::size_t lane = 0; lane < 64; lane += V::width) {
        const typename V::Bytes vector = V::load(bytes + lane);
        const typename V::Bytes lf = V::equal(vector, 10);
        const typename V::Bytes allowed =
            V::either(V::printable(vector), V::either(V::equal(vector, 13), lf));
        const typename V::Bytes unpaired = V::differ(lf, V::equal(V::load(bytes + lane - 1), 13));
        good = V::both(good, V::butNot(allowed, unpaired));
    }
    return V::all(good);
}

// The flagged bytes among 64. Kept out of line, so that the common run without flagged values
// keeps its loop in registers.
template <typename V>
[[gnu::noinline]] std::uint64_t flaggedMask(const std::uint8_t* bytes, const ScanSettings& settings) {
    std::uint64_t mask = 0;
    for (std::size_t lane = 0; lane < 64; lane += V::width) {
        const typename V::Bytes vector = V::load(bytes + lane);
        typename V::Bytes flagged = V::zero();
        for (std::size_t f = 0; f < settings.flaggedCount; ++f)
            flagged = V::either(flagged, V::equal(vector, settings.flagged[f]));
        mask |= std::uint64_t{V::mask(flagged)} << lane;
    }
    return mask;
}

// Clears from `found` the bits that the table copies: accepted control bytes are among the
// non-printable ones.
inline std::uint64_t keepReported(const std::uint8_t* bytes, std::uint64_t found, const ScanTable& table) {
    for (std::uint64_t left = found; left != 0; left &= left - 1) {
        const auto bit = static_cast<unsigned>(__builtin_ctzll(left));
        if (table.classOf[bytes[bit]] == ScanClass::Copy) found &= ~(std::uint64_t{1} << bit);
    }
    return found;
}

// The stops among 64 bytes, one vector at a time; `before` and `current` carry the vectors on
// from word to word. The last word of the block has nothing after it.
template <typename V, bool lastWord>
[[gnu::always_inline]] inline std::uint64_t wordStops(const std::uint8_t* bytes, typename V::Bytes& before,
                                                      typename V::Bytes& current,
                                                      const ScanSettings& settings) {
    std::uint64_t found = 0;
    for (std::size_t lane = 0; lane < 64 / V::width; ++lane) {
        const bool end = lastWord && lane + 1 == 64 / V::width;
        const typename V::Bytes after = end ? V::zero() : V::load(bytes + (lane + 1) * V::width);
        found |= std::uint64_t{laneStops<V>(before, current, after, settings)} << (lane * V::width);
        before = current;
        current = after;
    }
    return found;
}

// Passes over the words from `word` on that are plain text, leaving them without stops, never
// the last word of the block: nothing after it shows whether its last CR has its LF. Returns
// the first word that is not passed over.
template <typename V>
std::size_t passPlainWords(const std::uint8_t* bytes, std::size_t word, std::size_t words, StopMask& stops,
                           std::uint64_t& any) {
    const std::size_t first = word;
    while (word + 1 < words && plainWord<V>(bytes + word * 64)) stops.words[word++] = 0;
    // A CR that ends the last plain word is a stop after all when no LF begins the next.
    if (word != first && bytes[word * 64 - 1] == 13 && bytes[word * 64] != 10) {
        stops.words[word - 1] = std::uint64_t{1} << 63;
        any = 1;
    }
    return word;
}

// The block 64 bytes at a time, one word of the mask each; the rest of the block, under 64
// bytes, one byte at a time. While the block has shown no stop, the words after one are first
// tested for plain text, which is cheaper than working their stops out.
template <typename V>
void findStopsVector(const std::uint8_t* bytes, std::size_t size, const ScanTable& table, StopMask& stops) {
    ScanSettings settings{{}, table.flaggedCount, table.pairCr, table.controlCopied};
    for (std::size_t f = 0; f < settings.flaggedCount; ++f) settings.flagged[f] = table.flagged[f];
    const std::size_t words = size / 64;
    const std::size_t rest = words * 64;
    // Flagged and accepted bytes are the check's to weigh, not the plain test's.
    const bool plainTest = settings.pairCr && settings.flaggedCount == 0 && !settings.controlCopied;
    typename V::Bytes before = V::zero();
    typename V::Bytes current = words > 0 ? V::load(bytes) : V::zero();
    std::uint64_t any = 0;  // not 0 once a stop is found
    const auto workOut = [&](std::size_t word) {
        const std::uint8_t* const at = bytes + word * 64;
        std::uint64_t found = word + 1 < words ? wordStops<V, false>(at, before, current, settings)
                                               : wordStops<V, true>(at, before, current, settings);
        if (settings.flaggedCount != 0) found |= flaggedMask<V>(at, settings);
        if (settings.controlCopied) found = keepReported(at, found, table);
        stops.words[word] = found;
        any |= found;
    };
    std::size_t word = 0;
    while (word < words && any == 0) {
        workOut(word++);
        if (any != 0 || !plainTest) continue;
        const std::size_t next = passPlainWords<V>(bytes, word, words, stops, any);
        if (next != word) {
            before = V::load(bytes + next * 64 - V::width);
            current = V::load(bytes + next * 64);
            word = next;
        }
    }
    while (word < words) workOut(word++);
    for (std::size_t past = words; past < scanBlockLimit / 64; ++past) stops.words[past] = 0;
    // A CR that ends the last vector pairs with an LF that begins the rest.
    const bool pairedAcross =
        settings.pairCr && rest != 0 && rest < size && bytes[rest - 1] == 13 && bytes[rest] == 10;
    if (pairedAcross) stops.words[words - 1] &= ~(std::uint64_t{1} << 63);
    std::uint32_t occupied = 0;
    for (std::size_t held = 0; any != 0 && held < words; ++held) {
        occupied |= std::uint32_t{stops.words[held] != 0} << held;
    }
    stops.occupied = occupied;
    markStopsScalar(bytes, rest + (pairedAcross ? 1 : 0), size, table, stops);
}

}  // namespace
