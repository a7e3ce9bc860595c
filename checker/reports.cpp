// SPDX-License-Identifier: BSD-2-Clause
#include "checker/reports.h"

#include "io/console.h"

namespace crlfix {

using engine::fillByteReport;
using engine::fillPairingReport;
using engine::ReportRecords;
using engine::reportRoom;

void writePairingReport(ReportRecords& records, std::int64_t position) {
    // The returned text leaves out the reportRoom bytes, so they are added to the length when the
    // record is written from its start. The next report reuses the record, so each is written as
    // soon as it is filled.
    const std::string_view text = fillPairingReport(records, position);
    writeReportAfterRead({records.pairing.data(), reportRoom + text.size()});
}

void writeByteReport(ReportRecords& records, std::uint8_t byte, std::int64_t position) {
    const std::string_view text = fillByteReport(records, byte, position);
    writeReportAfterRead({records.byte.data(), reportRoom + text.size()});
}

}  // namespace crlfix
