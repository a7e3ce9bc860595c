// SPDX-License-Identifier: BSD-2-Clause
// The command tail: the one string of the characters typed after the program's name, and the
// scan that fills RunSettings from it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "cmdline/settings.h"

namespace crlfix {

// Byte 0 is the count n (0 to 127), bytes 1 to n the characters, byte n + 1 a carriage return
// when n is at most 126.
struct CommandTail {
    std::array<std::uint8_t, 128> bytes{};
};

// The tail of this process: each argument preceded by one blank, cut to 127 characters.
CommandTail readCommandTail();

// Characters 1 to n of `tail`.
std::string_view commandTailText(const CommandTail& tail);

// Fills `settings` from `tail`. Unusable options are passed over in silence; a usage request
// prints the usage screen and ends the program.
void parseCommandTail(RunSettings& settings, std::int32_t listCapacity, const CommandTail& tail);

// Builds a tail from argument strings as readCommandTail does.
CommandTail makeCommandTail(std::span<const std::string_view> arguments);

}  // namespace crlfix
