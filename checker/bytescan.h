// Finding the next byte of a block that the byte check must look at: everything before it is
// copied as it stands (printable bytes, accepted control bytes and complete CR LF pairs).
#pragma once

#include <cstddef>
#include <cstdint>

enum class ByteClass : std::uint8_t {
    Copy,            // acceptable: copied to the repaired file
    Report,          // reported and left out
    CarriageReturn,  // first half of a CR LF pair
};

struct ScanTable;
using Scanner = std::size_t (*)(const std::uint8_t* bytes, std::size_t at, std::size_t size,
                                const ScanTable& table);

// What the settings decide about each byte value, worked out once per run.
struct ScanTable {
    ByteClass classOf[256];
    std::uint8_t flagged[16];  // printable values that are reported
    std::size_t flaggedCount;
    bool pairCr;      // CR is the first half of a pair
    Scanner scanner;  // the fastest form this processor runs
};

// The index, from `at` on, of the first byte that is neither copied as it stands nor the
// second half of a CR LF pair; `size` when there is none.
inline std::size_t skipCopyable(const std::uint8_t* bytes, std::size_t at, std::size_t size,
                                const ScanTable& table) {
    return table.scanner(bytes, at, size, table);
}

// Picks the scanner for this processor.
Scanner chooseScanner();

// The plain form, one byte at a time; also the end of every vector form.
std::size_t skipCopyableScalar(const std::uint8_t* bytes, std::size_t at, std::size_t size,
                               const ScanTable& table);

std::size_t skipCopyableSse2(const std::uint8_t* bytes, std::size_t at, std::size_t size,
                             const ScanTable& table);
std::size_t skipCopyableAvx2(const std::uint8_t* bytes, std::size_t at, std::size_t size,
                             const ScanTable& table);
