// SPDX-License-Identifier: BSD-2-Clause
// The two report lines of the byte check written as console records, from the records that
// engine/reportlines.h lays out and fills.
#pragma once

#include <cstdint>

#include "engine/reportlines.h"

namespace crlfix {

// Fill in a record and write it; each reports on bytes just read.
void writePairingReport(engine::ReportRecords& records, std::int64_t position);
void writeByteReport(engine::ReportRecords& records, std::uint8_t byte, std::int64_t position);

}  // namespace crlfix
