// SPDX-License-Identifier: BSD-2-Clause
// The byte check and repair: every byte of the input unit classified, the reports written,
// and the repaired copy handed to the output unit when there is one.
#pragma once

#include <cstdint>
#include <optional>

#include "cmdline/settings.h"

// Checks `inputUnit` to its end. `outputUnit` is present only when `fixEnabled` is true.
void checkBytes(const RunSettings& settings, std::int16_t inputUnit, std::optional<std::int16_t> outputUnit);

// The same check one byte at a time, exactly as the algorithm reads; the fast path above is
// held to it by the differential tests.
void checkBytesReference(const RunSettings& settings, std::int16_t inputUnit,
                         std::optional<std::int16_t> outputUnit);

// True when `byte` is among the first `count` entries of `list`.
template <typename List>
bool listHolds(const List& list, std::int32_t count, std::uint8_t byte) {
    const auto used = static_cast<std::size_t>(count < 0 ? 0 : count);
    for (std::size_t i = 0; i < used && i < list.size(); ++i) {
        if (list[i] == byte) return true;
    }
    return false;
}

inline bool isPrintable(std::uint8_t byte) {
    return byte >= 32 && byte <= 126;
}
