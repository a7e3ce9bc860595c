// SPDX-License-Identifier: BSD-2-Clause
// One whole check: the prompt for a name, the announcement, the two files, the byte check and
// the stop message.
#pragma once

#include "cmdline/settings.h"

namespace crlfix {

inline constexpr std::int16_t inputUnitNumber = 10;
inline constexpr std::int16_t fixedUnitNumber = 11;

// Runs the check the settings describe and ends the process; it never returns.
[[noreturn]] void runCheck(RunSettings& settings);

}  // namespace crlfix
