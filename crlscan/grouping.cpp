// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/grouping.h"

#include "engine/ascii.h"

namespace crlscan {

namespace {

// The byte of a line-end fault under `eol`: a lone LF under crlf, the CR of a CR LF under lf.
bool isLineEndFault(EolPolicy eol, const PlacedFault& placed) {
    const engine::Fault& fault = placed.fault;
    // Other findings and pairing faults remain records of their own, even in a grouped file.
    if (placed.finding != Finding::Engine || fault.kind != engine::FaultKind::Byte) return false;
    return fault.value == (eol == EolPolicy::Crlf ? engine::lf : engine::cr);
}

}  // namespace

bool groupsLineEnds(EolPolicy eol) {
    return eol == EolPolicy::Crlf || eol == EolPolicy::Lf;
}

void holdFault(LineEndGrouping& grouping, const PlacedFault& fault) {
    if (grouping.held.size() < groupHoldLimit) {
        grouping.held.push_back(fault);
    } else {
        // The fault itself is dropped here, so what is held is then incomplete and the flag must
        // be looked at before it is printed.
        grouping.overflowed = true;
    }
}

bool groupRuledOut(const LineEndGrouping& grouping, const LineEndCounts& soFar) {
    // Without counts nothing is ruled out, and faults go on being held.
    if (!soFar.known) return false;
    return soFar.loneCr > 0 || (grouping.eol == EolPolicy::Crlf ? soFar.crLf : soFar.lf) > 0;
}

std::int64_t groupedLineEnds(const LineEndGrouping& grouping, const LineEndCounts& counts) {
    if (!grouping.possible || !counts.known || counts.loneCr > 0) return 0;
    const bool crlf = grouping.eol == EolPolicy::Crlf;
    const std::int64_t wrong = crlf ? counts.lf : counts.crLf;
    const std::int64_t right = crlf ? counts.crLf : counts.lf;
    // Under crlf, three LFs and no CR LF give 3; a single LF gives 0 and is printed as an ordinary
    // fault.
    return right == 0 && wrong >= 2 ? wrong : 0;
}

bool groupedRecord(GroupedRecords& records, PlacedFault& fault) {
    if (!isLineEndFault(records.eol, fault)) return true;
    // With three line ends, the first fault is rewritten in place and keeps its position, and the
    // other two are left out here.
    if (records.recordMade) return false;
    records.recordMade = true;
    fault.finding = Finding::AllLineEnds;
    fault.lineEnds = records.lineEnds;
    return true;
}

}  // namespace crlscan
