// SPDX-License-Identifier: BSD-2-Clause
#include <array>
#include <cstring>
#include <string_view>

#include "io/console.h"
#include "tests/harness/reference.h"

using namespace engine;
using namespace crlfix;

namespace {

// Builds report records by appending literal text and formatted numbers to a fixed buffer, then
// passing the finished view to writeRecord in one call. Positions share formatPosition, so both
// kinds of record treat wide values alike.
constexpr int positionWidth = 10;
constexpr int byteWidth = 3;

// A record's text, built piece by piece.
struct RecordText {
    // append does not check for room, so records must stay short: the longer one here is 35
    // characters of text plus at most 20 for a 64-bit position.
    std::array<char, 80> text{};
    std::size_t size = 0;

    void append(std::string_view piece) {
        std::memcpy(text.data() + size, piece.data(), piece.size());
        size += piece.size();
    }
    std::string_view view() const { return {text.data(), size}; }
};

}  // namespace

std::string formatPosition(std::int64_t position) {
    std::string digits = std::to_string(position);
    // 9999999999 still fits; 10000000000 has 11 digits and is returned unpadded.
    if (digits.size() > static_cast<std::size_t>(positionWidth)) return digits;
    return formatInteger(position, positionWidth);
}

void writePairingReport(std::int64_t position) {
    RecordText record;
    record.append(" CR/LF not in sequence : Position =");
    record.append(formatPosition(position));
    writeRecord(record.view());
}

void writeByteReport(std::uint8_t byte, std::int64_t position) {
    RecordText record;
    record.append(" Char(");
    record.append(formatInteger(byte, byteWidth));
    record.append(") at position");
    record.append(formatPosition(position));
    writeRecord(record.view());
}
