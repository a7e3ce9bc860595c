// SPDX-License-Identifier: BSD-2-Clause
// crlfix's two report lines as text, with no I/O: a carriage return without its line feed, and a
// byte that is not acceptable, each laid out once and filled in place. crlfix writes them as
// console records, crlscan's crlfix format as lines of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace engine {

// The bytes in front of each record, room for the console's line end.
inline constexpr std::size_t reportRoom = 2;

// Both records laid out once, each behind two bytes of room for the console's line end; a report
// fills in its numbers and is written from here. Reports can come once per input byte, so
// nothing is allocated or copied per report.
struct ReportRecords {
    std::array<char, 64> pairing;
    std::array<char, 64> byte;
    std::int64_t pairingShown = 0;  // the position each record holds, 0 before its first report
    std::int64_t byteShown = 0;
};

ReportRecords prepareReportRecords();

// Fill in a record and return its text (without the room and the control blank); the position
// is at least 1.
std::string_view fillPairingReport(ReportRecords& records, std::int64_t position);
std::string_view fillByteReport(ReportRecords& records, std::uint8_t byte, std::int64_t position);

}  // namespace engine
