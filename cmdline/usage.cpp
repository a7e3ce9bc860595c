// SPDX-License-Identifier: BSD-2-Clause
#include "cmdline/usage.h"

#include <array>
#include <string>
#include <string_view>

#include "io/console.h"

namespace {

constexpr std::size_t lineWidth = 59;

constexpr std::array<std::string_view, 11> usageLines{
    "CRLFIX  -- A Textfile check/fix program",
    "           Copyright (C) 2026 the crlfix developers",
    "Options -- Toggle with +/- (shown are defaults)",
    "         /a@@@@@@@@ = Skip over ASCII characters (@= char)",
    "         /s###      = Skip over ASCII values  (# = number)",
    "         /f-        = Set Fix Flag               (+ = Fix)",
    "         /h or /?   = Print this Screen",
    "If you appreciate this program, a monetary donation is the",
    "best way to show appreciation to a poor college student.",
    "Mail any amount to A. N. Example, 12 Sample Street",
    "                   Exampleton, EX 00000",
};

constexpr std::string_view contactAddress = "crlfix@example.org";

void writeUsageLine(std::size_t line) {
    std::string record = " ";
    record += usageLines[line - 1];
    record.resize(1 + lineWidth, ' ');
    writeRecord(record);
}

}  // namespace

void printUsageScreen() {
    writeUsageLine(1);
    writeUsageLine(2);
    writeListRecord({});
    for (std::size_t line = 3; line <= 7; ++line) writeUsageLine(line);
    writeListRecord({});
    for (std::size_t line = 8; line <= 11; ++line) writeUsageLine(line);
    writeListRecord({});
    stopRun(std::string("\b\b\b\b\b\b\b\b\bEMAIL any comments to ") + std::string(contactAddress));
}
