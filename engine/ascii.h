// SPDX-License-Identifier: BSD-2-Clause
// The byte values the check and the command line both name: the CR and LF of a line end, and
// the printable range, 32 to 126.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr std::uint8_t cr = 13;
inline constexpr std::uint8_t lf = 10;
inline constexpr std::uint8_t crLf[] = {cr, lf};

constexpr bool isPrintable(std::uint8_t byte) {
    return byte >= 32 && byte <= 126;
}

}  // namespace engine
