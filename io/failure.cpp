// SPDX-License-Identifier: BSD-2-Clause
#include "io/failure.h"

#include <array>
#include <string>

#include "io/platform.h"

namespace crlfix {

namespace {

// Reports the first failure of a run and ends the process through a stack of exit actions. failRun
// builds the text from the operation's label and the words in the table, then hands over to
// endRun, which runs the actions from the last added to the first before it exits. Both work on
// the static EndState, whose failure flag is never cleared, so one run reports at most one
// failure.
struct FailureEntry {
    std::int16_t number;
    std::string_view words;
};

// The words of each number in failure.h.
constexpr std::array failureTable{
    FailureEntry{failure::TerminalOverflow, "terminal buffer overflow"},
    FailureEntry{failure::InvalidRequest, "file sharing not available"},
    FailureEntry{failure::AlreadyConnected, "file already connected to a unit"},
    FailureEntry{failure::AccessDenied, "access denied"},
    FailureEntry{failure::FileExists, "file already exists"},
    FailureEntry{failure::FileNotFound, "file not found"},
    FailureEntry{failure::NoFreeHandle, "too many open files"},
    FailureEntry{failure::TooManyUnits, "too many units connected"},
    FailureEntry{failure::OpenRefused, "open refused by the system"},
    FailureEntry{failure::WriteDenied, "file read-only or locked against writing"},
    FailureEntry{failure::DiskFull, "no space left on device"},
    FailureEntry{failure::WriteRefused, "write refused by the system"},
    FailureEntry{failure::ReadRefused, "file not open for reading or file locked"},
    FailureEntry{failure::EndOfFile, "end of file encountered"},
    FailureEntry{failure::NoMemory, "heap space limit exceeded"},
};

constexpr std::size_t exitActionCapacity = 32;

struct EndState {
    bool failureInProgress = false;
    std::array<void (*)(), exitActionCapacity> actions{};
    std::size_t actionCount = 0;
};

EndState endState;

// Each label opens the parenthesis that failRun closes after the unit name.
std::string_view operationLabel(IoOperation operation) {
    switch (operation) {
        case IoOperation::Open: return ": OPEN(";
        case IoOperation::Read: return ": READ(";
        case IoOperation::Write: return ": WRITE(";
        case IoOperation::Close: return ": CLOSE(";
    }
    return ": ";
}

}  // namespace

std::string_view failureWords(std::int16_t number) {
    for (const FailureEntry& entry : failureTable) {
        if (entry.number == number) return entry.words;
    }
    return {};
}

void failRun(IoOperation operation, std::string_view unitName, std::int16_t number) {
    if (endState.failureInProgress) return;
    endState.failureInProgress = true;
    // The end of the input on `CON` gives `run-time error F6501: READ(CON)`, then `- end of file
    // encountered` on the next line.
    std::string report = "\r\nrun-time error F";
    report += std::to_string(number);
    report += operationLabel(operation);
    report += unitName;
    report += ")\r\n- ";
    report += failureWords(number);
    report += "\r\n";
    // Nothing more can be done when standard error refuses the report too.
    (void)sysWrite(2, report.data(), report.size());
    endRun(1);
}

void endRun(int status) {
    // An action stays listed while it runs: a failure report met inside it ends the process
    // through here again and lets the action finish what it was doing.
    while (endState.actionCount > 0) {
        // If an action meets the run's first failure here, failRun starts a nested endRun that
        // runs the same action again, then the older ones, and exits with status 1; this outer
        // loop never resumes.
        endState.actions[endState.actionCount - 1]();
        --endState.actionCount;
    }
    sysExit(status);
}

void addExitAction(void (*action)()) {
    // With all 32 places taken, the action is not added and the caller is not told.
    if (endState.actionCount < exitActionCapacity) endState.actions[endState.actionCount++] = action;
}

}  // namespace crlfix
