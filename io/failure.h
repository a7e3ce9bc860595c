// SPDX-License-Identifier: BSD-2-Clause
// How a run ends: the failure report on standard error, the exit actions and the exit status.
// Also the failure table; which number a system refusal turns into is the platform layer's.
#pragma once

#include <cstdint>
#include <string_view>

namespace crlfix {

// The operation in progress when a failure is met; chooses the label of the report.
enum class IoOperation { Open, Read, Write, Close };

// Failure numbers this program can meet, reported or returned by an open.
namespace failure {
inline constexpr std::int16_t TerminalOverflow = 6407;
inline constexpr std::int16_t InvalidRequest = 6412;
inline constexpr std::int16_t AlreadyConnected = 6413;
inline constexpr std::int16_t AccessDenied = 6414;
inline constexpr std::int16_t FileExists = 6415;
inline constexpr std::int16_t FileNotFound = 6416;
inline constexpr std::int16_t NoFreeHandle = 6417;
inline constexpr std::int16_t TooManyUnits = 6418;
inline constexpr std::int16_t WriteDenied = 6421;
inline constexpr std::int16_t DiskFull = 6422;
// Ours: the platform can refuse an open or a write for reasons that no DOS failure number
// stands for (an I/O error, a broken pipe, a name too long and the like).
inline constexpr std::int16_t WriteRefused = 6424;
inline constexpr std::int16_t OpenRefused = 6419;
inline constexpr std::int16_t ReadRefused = 6500;
inline constexpr std::int16_t EndOfFile = 6501;
inline constexpr std::int16_t NoMemory = 6700;
}  // namespace failure

// The words of a failure number; empty for a number the table does not hold.
std::string_view failureWords(std::int16_t number);

// Writes the failure report in one write to standard error and ends the run with status 1.
// While a report is already in progress it returns at once and the caller goes on.
void failRun(IoOperation operation, std::string_view unitName, std::int16_t number);

// Runs the exit actions, newest first, and ends the process. An action cut short by a failure
// report is run again by that report's own end, so each action must be safe to resume.
[[noreturn]] void endRun(int status);

// Adds an exit action (room for 32); called during start-up only.
void addExitAction(void (*action)());

}  // namespace crlfix
