// SPDX-License-Identifier: BSD-2-Clause
#include "cmdline/usage.h"

#include <array>
#include <string>
#include <string_view>

#include "cmdline/usage_address.h"
#include "io/console.h"

namespace crlfix {

namespace {

// Width of the text alone: the leading blank comes on top of it, so each usage record is 60
// characters long.
constexpr std::size_t lineWidth = 59;

// Lines 10 and 11 hold the build's donation address.
constexpr std::array<std::string_view, 9> usageLines{
    "CRLFIX  -- A Textfile check/fix program",
    "           Copyright (C) 2026 the crlfix developers",
    "Options -- Toggle with +/- (shown are defaults)",
    "         /a@@@@@@@@ = Skip over ASCII characters (@= char)",
    "         /s###      = Skip over ASCII values  (# = number)",
    "         /f-        = Set Fix Flag               (+ = Fix)",
    "         /h or /?   = Print this Screen",
    "If you appreciate this program, a monetary donation is the",
    "best way to show appreciation to a poor college student.",
};

constexpr std::string_view mailTo = "Mail any amount to ";
// The address texts come from another header, and resize in writeUsageLine would cut a longer one
// without notice, so an overlong one fails the build instead. The entries of usageLines are not
// covered.
static_assert(mailTo.size() + donationAddress.size() <= lineWidth && donationTownLine.size() <= lineWidth);

constexpr std::string_view contactAddress = contactEmail;

void writeUsageLine(std::size_t line) {
    std::string record = " ";
    if (line == 10) {
        record += mailTo;
        record += donationAddress;
    } else if (line == 11) {
        record += donationTownLine;
    } else {
        record += usageLines[line - 1];
    }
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
    // stopRun must not return: this function is declared noreturn, and running past its end would
    // be undefined behaviour.
    stopRun(std::string(stopLead) + "EMAIL any comments to " + std::string(contactAddress));
}

}  // namespace crlfix
