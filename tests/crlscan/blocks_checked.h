// SPDX-License-Identifier: BSD-2-Clause
// An input checked in blocks as crlscan checks a file, with or without the plain-text shortcut,
// each fault placed on its line and column: for the tests and the fuzz target that hold the
// shortcut to checkSpan.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "crlscan/check/lines.h"
#include "engine/engine.h"
#include "engine/plain.h"

namespace blocks_checked {

struct Placed {
    engine::Fault fault;
    std::int64_t line;
    std::int64_t column;
    bool operator==(const Placed&) const = default;
};

// What a check saw, each fault placed by the lines counted up to it, as check.cpp places them.
struct Seen {
    crlscan::LinePlace place;
    std::span<const std::uint8_t> block;
    std::int64_t blockStart = 1;
    std::vector<Placed> faults;
};

inline void placeFault(void* context, const engine::Fault& fault) {
    auto& seen = *static_cast<Seen*>(context);
    crlscan::countTo(seen.place, seen.block, seen.blockStart, fault.position);
    seen.faults.push_back({fault, seen.place.line, fault.position - seen.place.lineStart + 1});
}

// `input` in blocks of `lengths`, then of `otherwise` each: through checkCounting with `plain`,
// or, when it is null, through checkSpan over each whole block and the lines counted after it.
inline Seen checkBlocks(const engine::CheckTable& table, engine::PlainTextFinder plain,
                        std::span<const std::uint8_t> input, std::span<const std::size_t> lengths,
                        std::size_t otherwise) {
    Seen seen;
    engine::CheckState state;
    const engine::CheckSink sink{&seen, nullptr, placeFault};
    for (std::size_t next = 0; !input.empty(); ++next) {
        const std::size_t length = std::min(next < lengths.size() ? lengths[next] : otherwise, input.size());
        seen.block = input.first(length);
        if (plain != nullptr) {
            crlscan::checkCounting(table, plain, state, seen.place, seen.block, seen.blockStart, 0, length,
                                   sink);
        } else {
            engine::checkSpan(table, state, seen.block, sink);
            crlscan::countTo(seen.place, seen.block, seen.blockStart,
                             seen.blockStart + static_cast<std::int64_t>(length));
        }
        seen.blockStart += static_cast<std::int64_t>(length);
        input = input.subspan(length);
    }
    seen.block = {};
    if (const auto last = engine::finishCheck(state)) placeFault(&seen, *last);
    return seen;
}

}  // namespace blocks_checked
