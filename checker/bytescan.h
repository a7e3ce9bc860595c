// SPDX-License-Identifier: BSD-2-Clause
// Finding the bytes of a block that the byte check must look at: every other byte is copied as
// it stands (printable bytes, accepted control bytes and complete CR LF pairs).
#pragma once

#include <cstddef>
#include <cstdint>

enum class ScanClass : std::uint8_t {
    Copy,            // acceptable: copied to the repaired file
    Report,          // reported and left out
    CarriageReturn,  // first half of a CR LF pair
};

inline constexpr std::size_t scanBlockLimit = 1024;  // the largest block a scanner takes

// One bit for each byte of a block, in order from the low bit of the first word, and one bit
// for each word that holds a stop, so that the check passes over clean stretches at once.
struct StopMask {
    std::uint64_t words[scanBlockLimit / 64];
    std::uint32_t occupied;
};

struct ScanTable;
using Scanner = void (*)(const std::uint8_t* bytes, std::size_t size, const ScanTable& table,
                         StopMask& stops);

// What the settings decide about each byte value, worked out once per run.
struct ScanTable {
    ScanClass classOf[256];
    std::uint8_t flagged[16];  // printable values that are reported
    std::size_t flaggedCount;
    bool pairCr;         // CR is the first half of a pair
    bool controlCopied;  // some value outside 32 to 126 is copied: see copiesControlBytes
    Scanner scanner;     // the fastest form this processor runs
};

// Whether the table copies a value outside 32 to 126 as it stands (an accepted control byte);
// when it copies none, the vector forms need not look up the bytes they find.
bool copiesControlBytes(const ScanTable& table);

// Marks in `stops` every byte of the block (`size` at most scanBlockLimit) that is neither
// copied as it stands nor the LF of a CR LF pair; a CR whose LF would be the next block's first
// byte is marked too. The bits past the block are clear, and so are those of the words not in
// `occupied`. The whole block is scanned at once, so a report costs the check no new scan.
inline void findStops(const std::uint8_t* bytes, std::size_t size, const ScanTable& table, StopMask& stops) {
    table.scanner(bytes, size, table, stops);
}

// Picks the scanner for this processor.
Scanner chooseScanner();

// The plain form, one byte at a time.
void findStopsScalar(const std::uint8_t* bytes, std::size_t size, const ScanTable& table, StopMask& stops);

// Marks the stops from `at` on, the way the plain form does; the end of every vector form.
void markStopsScalar(const std::uint8_t* bytes, std::size_t at, std::size_t size, const ScanTable& table,
                     StopMask& stops);

void findStopsSse2(const std::uint8_t* bytes, std::size_t size, const ScanTable& table, StopMask& stops);
void findStopsAvx2(const std::uint8_t* bytes, std::size_t size, const ScanTable& table, StopMask& stops);
