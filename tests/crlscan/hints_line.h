// SPDX-License-Identifier: BSD-2-Clause
// The tests of the rules' sources in-process: what the check takes from a file's hints, in one
// line, so that two answers compare as text.
#pragma once

#include <string>

#include "crlscan/rules/filerules.h"

// What the check takes from a file's hints, in one line.
inline std::string summary(const crlscan::RuleHints& hints) {
    std::string line = hints.error;
    for (const std::string& note : hints.notes) line += note + ";";
    line += hints.binary.value_or("-");
    line += hints.eol ? std::to_string(static_cast<int>(*hints.eol)) : "-";
    line += hints.normalised ? "n" : "-";
    line += hints.text ? "t" : "-";
    return line;
}
