// SPDX-License-Identifier: BSD-2-Clause
#include "io/failure.h"

#include <array>
#include <string>

#include "io/platform.h"

namespace {

struct FailureEntry {
    std::int16_t number;
    std::string_view words;
};

// 6419 and 6424 are this program's own: the platform can refuse an open or a write for reasons
// that no DOS failure number stands for (an I/O error, a broken pipe, a name too long and the
// like).
constexpr std::array failureTable{
    FailureEntry{6407, "terminal buffer overflow"},
    FailureEntry{6412, "file sharing not available"},
    FailureEntry{6413, "file already connected to a unit"},
    FailureEntry{6414, "access denied"},
    FailureEntry{6415, "file already exists"},
    FailureEntry{6416, "file not found"},
    FailureEntry{6417, "too many open files"},
    FailureEntry{6418, "too many units connected"},
    FailureEntry{6419, "open refused by the system"},
    FailureEntry{6421, "file read-only or locked against writing"},
    FailureEntry{6422, "no space left on device"},
    FailureEntry{6424, "write refused by the system"},
    FailureEntry{6500, "file not open for reading or file locked"},
    FailureEntry{6501, "end of file encountered"},
    FailureEntry{6700, "heap space limit exceeded"},
};

constexpr std::size_t exitActionCapacity = 32;

struct EndState {
    bool failureInProgress = false;
    std::array<void (*)(), exitActionCapacity> actions{};
    std::size_t actionCount = 0;
};

EndState endState;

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
        endState.actions[endState.actionCount - 1]();
        --endState.actionCount;
    }
    sysExit(status);
}

void addExitAction(void (*action)()) {
    if (endState.actionCount < exitActionCapacity) endState.actions[endState.actionCount++] = action;
}
