// SPDX-License-Identifier: BSD-2-Clause
// On the hot path of a faulty file: changes here are measured with bench/run.
#include "engine/reportlines.h"

#include <cstring>

namespace engine {

namespace {

constexpr int positionWidth = 10;
constexpr int byteWidth = 3;

constexpr std::string_view pairingText = " CR/LF not in sequence : Position =";
constexpr std::string_view byteText = " Char(";
constexpr std::string_view byteMiddle = ") at position";

// The record's fixed text, from its second byte on, behind the reportRoom.
template <std::size_t Size>
void layOut(std::array<char, Size>& record, std::string_view text) {
    record.fill(' ');
    std::memcpy(record.data() + reportRoom, text.data() + 1, text.size() - 1);
}

// "00" to "99", so that the digits go two at a time.
constexpr std::array<char, 200> digitPairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Every byte value in its 3 columns, followed by the parenthesis that ends the field.
constexpr std::array<char, 4 * 256> byteFields = [] {
    std::array<char, 4 * 256> fields{};
    for (std::size_t value = 0; value < 256; ++value) {
        char* field = fields.data() + 4 * value;
        field[0] = value >= 100 ? static_cast<char>('0' + value / 100) : ' ';
        field[1] = value >= 10 ? static_cast<char>('0' + value / 10 % 10) : ' ';
        field[2] = static_cast<char>('0' + value % 10);
        field[3] = ')';
    }
    return fields;
}();

// Writes the digits backwards from the field's end: 10 columns, or all the digits of a wider
// position. Returns the field's width. `shown` is the position the field holds: a position in
// the same ten thousand, as most reports of a faulty file are, only changes the last four digits.
std::size_t fillPosition(char* field, std::int64_t position, std::int64_t& shown) {
    auto value = static_cast<std::uint64_t>(position);
    const auto held = static_cast<std::uint64_t>(shown);
    shown = position;
    if (value >= 10'000 && value < 10'000'000'000U && value / 10'000 == held / 10'000) {
        const std::uint64_t low = value % 10'000;
        std::memcpy(field + positionWidth - 4, digitPairs.data() + 2 * (low / 100), 2);
        std::memcpy(field + positionWidth - 2, digitPairs.data() + 2 * (low % 100), 2);
        return positionWidth;
    }
    std::size_t width = positionWidth;
    if (value >= 10'000'000'000U) {
        for (std::uint64_t wider = value / 10'000'000'000U; wider != 0; wider /= 10) ++width;
    }
    std::memset(field, ' ', positionWidth);
    char* digit = field + width;
    for (; value >= 100; value /= 100) {
        digit -= 2;
        std::memcpy(digit, digitPairs.data() + 2 * (value % 100), 2);
    }
    if (value >= 10) {
        std::memcpy(digit - 2, digitPairs.data() + 2 * value, 2);
    } else {
        digit[-1] = static_cast<char>('0' + value);
    }
    return width;
}

constexpr std::size_t pairingField = reportRoom + pairingText.size() - 1;
constexpr std::size_t byteField = reportRoom + byteText.size() - 1;
constexpr std::size_t bytePositionField = byteField + byteWidth + byteMiddle.size();
constexpr std::size_t longestPosition = 19;  // the digits of the largest 64-bit value
static_assert(pairingField + longestPosition <= sizeof(ReportRecords::pairing));
static_assert(bytePositionField + longestPosition <= sizeof(ReportRecords::byte));

}  // namespace

ReportRecords prepareReportRecords() {
    ReportRecords records;
    layOut(records.pairing, pairingText);
    layOut(records.byte, byteText);
    std::memcpy(records.byte.data() + byteField + byteWidth, byteMiddle.data(), byteMiddle.size());
    return records;
}

std::string_view fillPairingReport(ReportRecords& records, std::int64_t position) {
    const std::size_t width =
        fillPosition(records.pairing.data() + pairingField, position, records.pairingShown);
    return {records.pairing.data() + reportRoom, pairingField + width - reportRoom};
}

std::string_view fillByteReport(ReportRecords& records, std::uint8_t byte, std::int64_t position) {
    std::memcpy(records.byte.data() + byteField, byteFields.data() + 4 * byte, 4);
    const std::size_t width =
        fillPosition(records.byte.data() + bytePositionField, position, records.byteShown);
    return {records.byte.data() + reportRoom, bytePositionField + width - reportRoom};
}

}  // namespace engine
