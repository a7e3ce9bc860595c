// SPDX-License-Identifier: BSD-2-Clause
// What a run says of itself on standard error: the summary line at its end, and the line that
// names each file --fix rewrote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crlscan/repair/policy.h"

namespace crlscan {

// The run's files by what became of them.
struct RunTotals {
    std::int64_t checked = 0;  // read to the end, or until the faults asked for were found
    std::int64_t faulty = 0;
    std::int64_t faults = 0;
    std::int64_t rewritten = 0;
    std::int64_t binarySkipped = 0;
    std::int64_t troubled = 0;  // not readable, or not rewritten
};

// Whether the fault count means anything: -q, -l and -m stop reading a file early.
enum class FaultCount : std::uint8_t { Known, Partial };
// Whether the run could rewrite files (--fix).
enum class Rewrites : std::uint8_t { No, Yes };

struct SummaryParts {
    FaultCount faultCount = FaultCount::Known;
    Rewrites rewrites = Rewrites::No;
};

// "crlscan: 4144 files checked, 3 with faults (12 faults), 1 rewritten, 2831 binary skipped"
// and a newline; "rewritten" only with --fix, "N with errors" only when there were some.
// Plain digits whatever the locale.
std::string summaryLine(const RunTotals& totals, SummaryParts parts);

// "crlscan: PATH: rewritten with LF line ends", in the policy's words, and a newline.
std::string rewrittenLine(std::string_view path, FixPolicy policy);

}  // namespace crlscan
