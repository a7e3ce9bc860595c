// SPDX-License-Identifier: BSD-2-Clause
// The byte check of one run: the check engine fed from the input unit, its faults written as
// console reports and its repaired bytes to the output unit when there is one.
#pragma once

#include <cstdint>
#include <optional>

#include "cmdline/settings.h"
#include "engine/engine.h"

namespace crlfix {

// The engine's table for the settings' lists and CR pairing.
engine::CheckTable checkTableFor(const RunSettings& settings);

// Checks `inputUnit` to its end; the repaired bytes go to `outputUnit` when there is one (the
// driver opens it only for a run with fixEnabled).
void checkBytes(const RunSettings& settings, std::int16_t inputUnit, std::optional<std::int16_t> outputUnit);

// True when `byte` is among the first `count` entries of `list`.
template <typename List>
bool listHolds(const List& list, std::int32_t count, std::uint8_t byte) {
    const auto used = static_cast<std::size_t>(count < 0 ? 0 : count);
    for (std::size_t i = 0; i < used && i < list.size(); ++i) {
        if (list[i] == byte) return true;
    }
    return false;
}

}  // namespace crlfix
