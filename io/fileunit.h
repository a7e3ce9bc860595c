// SPDX-License-Identifier: BSD-2-Clause
// File units: the input file and FIXED.TXT, opened by name, each read and written through its
// own 1024-byte block. Owns the 20-slot unit table and the command-line words that stand in for
// a blank name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace crlfix {

enum class OpenStatus { MustExist, OpenOrCreate };

inline constexpr std::size_t unitBufferSize = 1024;

// The command tail, split into words on the first blank-name open.
void setCommandLine(std::string_view tail);

// Opens `unitNumber` on `name`. Returns 0, or the failure number with no unit open.
std::int16_t openUnit(std::int16_t unitNumber, std::string_view name, OpenStatus status);

// 0 and the next byte, or -1 at the end of the file (`byte` untouched). A refused read ends
// the run. The check reads whole blocks with peekBytes; this is for a byte-at-a-time reader.
std::int16_t readByte(std::int16_t unitNumber, std::uint8_t& byte);

// The unread rest of the unit's current block, refilled with one system read when it is used
// up; empty at the end of the file. Hand back what was used with consumeBytes.
std::span<const std::uint8_t> peekBytes(std::int16_t unitNumber);
void consumeBytes(std::int16_t unitNumber, std::size_t count);

// Appends `bytes`. The first write of a unit cuts the file where writing starts; each full
// block goes to the system the moment its last byte arrives. A refused write ends the run.
void writeBytes(std::int16_t unitNumber, std::span<const std::uint8_t> bytes);

// Writes out what is buffered and releases the unit; nothing for a unit that is not open.
void closeUnit(std::int16_t unitNumber);

// Exit action: closes every open unit in slot order, then the console.
void closeAllUnits();

// Splits a command tail into words at blanks and tabs; double quotes group and are dropped,
// a backslash before a double quote stands for the quote itself.
std::vector<std::string> splitCommandWords(std::string_view tail);

}  // namespace crlfix
