// SPDX-License-Identifier: BSD-2-Clause
// Line numbers for faults: the LFs counted only between faults and at block ends, never byte by
// byte, from any starting line (a chunk of a file starts at a line of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/engine.h"
#include "engine/plain.h"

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

// Checks the bytes of the block from `from` to `to` and counts their LFs, as checkSpan and then
// countTo to `to` would: the plain text `plain` finds (when not null) passed over and its LFs
// counted in the same pass, the rest checked by checkSpan a piece at a time. The sink's faults
// are in order; `place` is brought to the start of each piece, and the sink counts on from it to
// each fault.
void checkCounting(const engine::CheckTable& table, engine::PlainTextFinder plain, engine::CheckState& state,
                   LinePlace& place, std::span<const std::uint8_t> block, std::int64_t blockStart,
                   std::size_t from, std::size_t to, const engine::CheckSink& sink);

}  // namespace crlscan
