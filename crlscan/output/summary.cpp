// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/output/summary.h"

namespace crlscan {

namespace {

// "1 file", "2 files": std::to_string never groups digits, whatever the locale.
std::string counted(std::int64_t count, std::string_view one, std::string_view many) {
    std::string text = std::to_string(count);
    text += ' ';
    // Only exactly 1 takes the singular, so a count of zero reads "0 files".
    text += count == 1 ? one : many;
    return text;
}

// The views returned point at string literals, so they stay valid after the call and the caller
// may append them at leisure.
std::string_view policyWords(FixPolicy policy) {
    switch (policy) {
        case FixPolicy::Crlf: return "rewritten with CR LF line ends";
        case FixPolicy::Lf: return "rewritten with LF line ends";
        case FixPolicy::Any: return "rewritten with an LF after each lone CR";
        case FixPolicy::Crlfix: return "rewritten as crlfix repairs it";
        case FixPolicy::Consistent: break;  // named by the style it came to
    }
    // Consistent lands here, as would a value outside the enumerators; without this return,
    // control would run off the end of a function that must give a value.
    return "rewritten";
}

}  // namespace

// Builds the line left to right; only the file and fault counts go through counted, as the other
// words read the same for any number. With checked 1, the rest zero and default parts it gives
// "crlscan: 1 file checked, 0 with faults (0 faults), 0 binary skipped".
std::string summaryLine(const RunTotals& totals, SummaryParts parts) {
    std::string line = "crlscan: " + counted(totals.checked, "file", "files") + " checked, ";
    line += std::to_string(totals.faulty) + " with faults";
    if (parts.faultCount == FaultCount::Known) line += " (" + counted(totals.faults, "fault", "faults") + ')';
    if (parts.rewrites == Rewrites::Yes) line += ", " + std::to_string(totals.rewritten) + " rewritten";
    line += ", " + std::to_string(totals.binarySkipped) + " binary skipped";
    // Unlike the binary count, which is printed even at zero, this part appears only when it has
    // something to report.
    if (totals.troubled > 0) line += ", " + std::to_string(totals.troubled) + " with errors";
    line += '\n';
    return line;
}

// For the line to name a style, `policy` must be the Crlf or Lf that Consistent was settled to;
// Consistent itself yields a bare "rewritten".
std::string rewrittenLine(std::string_view path, FixPolicy policy) {
    std::string line = "crlscan: ";
    line += path;
    line += ": ";
    line += policyWords(policy);
    line += '\n';
    return line;
}

}  // namespace crlscan
