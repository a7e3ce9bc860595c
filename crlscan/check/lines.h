// SPDX-License-Identifier: BSD-2-Clause
// Line numbers for faults: the LFs counted only between faults and at block ends, never byte by
// byte, from any starting line (a chunk of a file starts at a line of its own).
#pragma once

#include <cstdint>
#include <span>

namespace crlscan {

// Lines counted up to a position: the line number and the position where that line starts.
struct LinePlace {
    std::int64_t line = 1;
    std::int64_t lineStart = 1;
    std::int64_t counted = 1;  // positions before this one are counted
};

// Counts the LFs of the block (whose first byte is at `blockStart`) before `position` that are
// not counted yet. Positions are 1-based.
void countTo(LinePlace& place, std::span<const std::uint8_t> block, std::int64_t blockStart,
             std::int64_t position);

}  // namespace crlscan
