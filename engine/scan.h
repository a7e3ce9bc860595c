// SPDX-License-Identifier: BSD-2-Clause
// The engine's scan: finding the bytes of a block that the check must look at (its hits); every
// other byte is copied as it stands (accepted bytes and complete CR LF pairs). Internal to the
// engine and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/ascii.h"
#include "engine/engine.h"

namespace engine {

inline constexpr std::size_t scanBlockLimit = 1024;  // the largest block a scanner takes

// One bit for each byte of a block, in order from the low bit of the first word, and one bit
// for each word that holds a hit, so that the check passes over clean stretches at once.
struct HitMask {
    std::uint64_t words[scanBlockLimit / 64];
    std::uint32_t occupied;
};

// Marks in `hits` every byte of the block (`size` at most scanBlockLimit) that is a hit and not
// half of a CR LF pair within the block; a CR whose LF would be the next block's first byte is
// marked too. The bits past the block are clear, and so are those of the words not in
// `occupied`. The whole block is scanned at once, so a fault costs the check no new scan.
inline void findHits(const std::uint8_t* bytes, std::size_t size, const CheckTable& table, HitMask& hits) {
    table.scanner(bytes, size, table, hits);
}

// Whether the scan passes over whole CR LF pairs; with PairedCr::Fault their CR is a hit and
// their LF is classed like any byte.
inline bool pairsPass(const CheckTable& table) {
    return table.pairing == CrPairing::On && table.pairedCr == PairedCr::Passes;
}

// Picks the scanner for this processor.
BlockScanner chooseScanner();

// The plain form, one byte at a time.
void findHitsScalar(const std::uint8_t* bytes, std::size_t size, const CheckTable& table, HitMask& hits);

// Marks the hits from `at` on, the way the plain form does; the end of every vector form.
void markHitsScalar(const std::uint8_t* bytes, std::size_t at, std::size_t size, const CheckTable& table,
                    HitMask& hits);

void findHitsSse2(const std::uint8_t* bytes, std::size_t size, const CheckTable& table, HitMask& hits);
void findHitsAvx2(const std::uint8_t* bytes, std::size_t size, const CheckTable& table, HitMask& hits);

}  // namespace engine
