// SPDX-License-Identifier: BSD-2-Clause
// The console: records written to standard output with the line end in front of the next
// record, the one console line read from standard input, the stop message, and the console's
// close at the process exit. Owns the line states, the input buffer and `lastIoWasWrite`.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace crlfix {

// Fixes once whether standard input and output share one line state (both character devices).
void startConsole();

// Whether the last operation was a write: set by the file operations, the record writes and
// readLine (stopRun and endOpenLine leave it); read only by closeConsole.
void setLastIoWasWrite(bool value);

// Writes one record, whose first byte is the carriage-control blank, in a single write: CR LF
// first when a line is open, then the record from its second byte on.
void writeRecord(std::string_view record);

// The same for a record laid out behind two bytes of room: `buffer` is the room, then the record
// from its second byte on. The line end goes into the room, so the record needs no copy.
void writeRecordInRoom(std::span<char> buffer);

// writeRecordInRoom for a report on bytes just read from a file: should the write fail, the
// exit actions see that read as the last operation, whatever was written to a file in between.
void writeReportAfterRead(std::span<char> buffer);

// A list-directed record: the control blank, then the items back to back. No items is the
// empty record.
void writeListRecord(std::initializer_list<std::string_view> items);

// `value` in decimal, right-justified in `width` columns; asterisks when it does not fit.
std::string formatInteger(std::int64_t value, int width);

// Reads one console line into `field`, padded with blanks or cut to its width. The end of the
// input (F6501), a refused read (F6500) or an overlong terminal line (F6407) ends the run.
void readLine(std::span<char> field);

// CR LF to standard output when its line is open; the flag stays as it is.
void endOpenLine();

// Bytes straight to standard output, outside the record scheme (the blank-name prompt).
void writeConsoleBytes(std::string_view bytes);

// What every stop message of the program starts with: nine backspaces.
inline constexpr std::string_view stopLead = "\b\b\b\b\b\b\b\b\b";

// Ends an open line, writes `message` and CR LF, and ends the process with status 0.
[[noreturn]] void stopRun(std::string_view message);

// Exit action: ends the line the program's last operation left open, once.
void closeConsole();

}  // namespace crlfix
