// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/output/colour.h"

namespace crlscan {

namespace {

// SGR sequences as gcc writes them, each with EL (ESC [ K) so that a background colour never
// bleeds to the end of a wrapped line.
constexpr std::string_view boldStart = "\033[01m\033[K";
constexpr std::string_view errorStart = "\033[01;31m\033[K";
constexpr std::string_view warningStart = "\033[01;35m\033[K";
constexpr std::string_view colourEnd = "\033[m\033[K";

}  // namespace

std::size_t appendColouredHead(std::string& out, std::string_view path, std::string_view position,
                               Severity severity) {
    out += boldStart;
    out += path;
    const std::size_t positionAt = out.size();
    out += position;
    out += colourEnd;
    out += ' ';
    out += severity == Severity::Warning ? warningStart : errorStart;
    out += severityWord(severity);
    out += ": ";
    out += colourEnd;
    return positionAt;
}

}  // namespace crlscan
