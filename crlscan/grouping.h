// SPDX-License-Identifier: BSD-2-Clause
// The grouped line-end record: a file whose every line end breaks its policy the same way gets
// one record for them all. The faults a file may group, those held while that is undecided (a
// bounded number: past it the file is read again) and the records they come out as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crlscan/check/check.h"
#include "crlscan/check/rules.h"

namespace crlscan {

// Faults held at most while a file is undecided; past them it is checked again to print.
inline constexpr std::size_t groupHoldLimit = 4096;

struct LineEndGrouping {
    bool possible = false;
    EolPolicy eol = EolPolicy::Crlf;
    std::vector<PlacedFault> held;
    bool overflowed = false;  // more faults came than are held
};

// Whether a policy's line ends can break it all the same way: crlf (LF) and lf (CR LF).
bool groupsLineEnds(EolPolicy eol);

// Holds a fault until the file is decided.
void holdFault(LineEndGrouping& grouping, const PlacedFault& fault);

// Whether the line ends so far already rule the record out: one of the policy's own style, or
// a lone CR.
bool groupRuledOut(const LineEndGrouping& grouping, const LineEndCounts& soFar);

// The number of line ends the one record stands for; 0 when the file is not grouped. It is
// grouped when it has two or more line ends, all of them of the other style, and no lone CR.
std::int64_t groupedLineEnds(const LineEndGrouping& grouping, const LineEndCounts& counts);

// The faults of a grouped file as they are printed: the first line-end fault becomes the
// record of them all, the later ones go, any other fault stays.
struct GroupedRecords {
    EolPolicy eol = EolPolicy::Crlf;
    std::int64_t lineEnds = 0;
    bool recordMade = false;
};

// The record `fault` is printed as; false when it is left out.
bool groupedRecord(GroupedRecords& records, PlacedFault& fault);

}  // namespace crlscan
