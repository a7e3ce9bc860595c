// SPDX-License-Identifier: BSD-2-Clause
// The engine's reference form the engine tests, the repair tests and the fuzzers hold it to: the
// check one byte at a time, as the algorithm reads, and a whole input fed in spans of any length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/engine.h"

// The engine's checkSpan one byte at a time; a run of accepted bytes is handed out whole. Under
// UTF-8, each byte above 127 is tried against the rows of well-formed sequences, and a character
// is handed out from a copy when it is complete.
void checkSpanOneByOne(const engine::CheckTable& table, engine::CheckState& state,
                       std::span<const std::uint8_t> bytes, const engine::CheckSink& sink);

// What the engine hands out for a whole input.
struct CheckResults {
    std::vector<engine::Fault> faults;
    std::vector<std::uint8_t> repaired;
};

using SpanChecker = void (*)(const engine::CheckTable&, engine::CheckState&, std::span<const std::uint8_t>,
                             const engine::CheckSink&);

// Feeds `input` to `checker` in spans of `lengths` (cut short at the end of the input), what is
// left in one last span, and finishes: finishCheck's fault is the last fault.
CheckResults checkInSpans(SpanChecker checker, const engine::CheckTable& table,
                          std::span<const std::uint8_t> input, std::span<const std::size_t> lengths);
