// SPDX-License-Identifier: BSD-2-Clause
// On the hot path: changes here are measured with bench/run.
#include "checker/bytecheck.h"

#include <span>

#include "checker/reports.h"
#include "engine/ascii.h"
#include "io/fileunit.h"

namespace crlfix {

using engine::ByteClass;
using engine::CheckSink;
using engine::checkSpan;
using engine::CheckState;
using engine::CheckTable;
using engine::CrPairing;
using engine::Fault;
using engine::FaultKind;
using engine::isPrintable;
using engine::makeCheckTable;
using engine::prepareReportRecords;
using engine::ReportRecords;

namespace {

// What the engine's results go to.
struct Outlet {
    std::int16_t outputUnit;
    ReportRecords records = prepareReportRecords();
};

void copyOut(void* context, std::span<const std::uint8_t> bytes) {
    writeBytes(static_cast<Outlet*>(context)->outputUnit, bytes);
}

void reportFault(void* context, const Fault& fault) {
    ReportRecords& records = static_cast<Outlet*>(context)->records;
    if (fault.kind == FaultKind::Pairing)
        writePairingReport(records, fault.position);
    else
        writeByteReport(records, fault.value, fault.position);
}

}  // namespace

CheckTable checkTableFor(const RunSettings& settings) {
    std::array<ByteClass, 256> classOf{};
    for (std::size_t value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        if (isPrintable(byte)) {
            const bool flagged =
                settings.flagListUsed && listHolds(settings.flagList, settings.flagCount, byte);
            classOf[value] = flagged ? ByteClass::Flagged : ByteClass::Accepted;
        } else {
            const bool accepted = listHolds(settings.acceptList, settings.acceptCount, byte);
            classOf[value] = accepted ? ByteClass::Accepted : ByteClass::Fault;
        }
    }
    return makeCheckTable(classOf, settings.crPairing ? CrPairing::On : CrPairing::Off);
}

// A CR at the very end gets its CR LF in the copy and no report: finishCheck is not asked.
void checkBytes(const RunSettings& settings, std::int16_t inputUnit, std::optional<std::int16_t> outputUnit) {
    const CheckTable table = checkTableFor(settings);
    // The driver opened an output unit exactly when the run repairs.
    const bool fix = outputUnit.has_value();
    Outlet outlet{outputUnit.value_or(-1)};
    const CheckSink sink{&outlet, fix ? copyOut : nullptr, reportFault};
    CheckState state;
    for (;;) {
        // The repaired runs are views into the unit's block: all are handed over before it is
        // given back.
        const std::span<const std::uint8_t> block = peekBytes(inputUnit);
        if (block.empty()) return;
        checkSpan(table, state, block, sink);
        consumeBytes(inputUnit, block.size());
    }
}

}  // namespace crlfix
