// SPDX-License-Identifier: BSD-2-Clause
// The reference forms the tests, the probe and the fuzzers hold the product to: the byte check
// one byte at a time, as the algorithm reads, in the engine and through the file units, and its
// report records built from the console's integer fields.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cmdline/settings.h"
#include "engine/engine.h"

// The engine's checkSpan one byte at a time; a run of accepted bytes is handed out whole.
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

// checkBytes one byte at a time, through readByte, with the records built as strings.
void checkBytesReference(const crlfix::RunSettings& settings, std::int16_t inputUnit,
                         std::optional<std::int16_t> outputUnit);

// A position in 10 columns; a position too wide for them keeps all its digits.
std::string formatPosition(std::int64_t position);

// The report records built from formatInteger and formatPosition, written with writeRecord.
void writePairingReport(std::int64_t position);
void writeByteReport(std::uint8_t byte, std::int64_t position);
