// SPDX-License-Identifier: BSD-2-Clause
// crlscan's shortcut over plain text: the words at the start of a span that the check passes with
// no fault, found and their LFs counted in one pass, for the common tables; the rest goes through
// checkSpan. crlfix does not use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/engine.h"

namespace engine {

struct PlainText {
    std::size_t size = 0;  // the bytes at the start of the span that earn no fault
    std::int64_t lfs = 0;  // the LFs among them
};

// The plain text at the start of a span, after what the state holds: whole 64-byte words, each
// free of faults after the bytes before it, up to the first that is not, but for a last byte that
// only the byte after it tells (a CR, or under UTF-8 one that starts no sequence). None when a CR
// is pending or the span is shorter than 64 bytes.
using PlainTextFinder = PlainText (*)(const std::uint8_t* bytes, std::size_t size, const CheckState& state);

// The vector widths a finder is built for.
enum class PlainWidth : std::uint8_t {
    Avx2,
    Avx512,
};

// The fastest finder for the table on this processor; null when the table is not one of those
// with a finder, or the processor has no vector form.
PlainTextFinder choosePlainText(const CheckTable& table);

// The finder of one width for the table, null where there is none; for the tests, which compare
// every form this processor runs.
PlainTextFinder plainTextFor(const CheckTable& table, PlainWidth width);

// Moves the state past plain text that a finder found, as checkSpan leaves it; the repaired bytes
// are not handed out.
void passPlainText(const CheckTable& table, CheckState& state, std::span<const std::uint8_t> plain);

// The tables a finder is built for; choosePlainText tells which a table is.
struct PlainShape {
    bool utf8 = false;        // the bytes above 127 are UTF-8
    bool highHits = false;    // without UTF-8, the bytes above 127 are hits too
    bool pairs = false;       // CR LF pairs pass; without, a CR is a hit
    bool lfAccepted = false;  // an LF alone is accepted
};

constexpr unsigned shapeIndex(const PlainShape& shape) {
    return (shape.utf8 ? 8U : 0U) | (shape.highHits ? 4U : 0U) | (shape.pairs ? 2U : 0U) |
           (shape.lfAccepted ? 1U : 0U);
}

// The forms of each width, built for their instruction sets alone.
PlainTextFinder plainTextAvx2(const PlainShape& shape);
PlainTextFinder plainTextAvx512(const PlainShape& shape);

}  // namespace engine
