// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/check/lines.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "engine/ascii.h"
#ifdef CHECK_ENGINE_X86_VECTOR
#include "crlscan/check/lines_vector.h"
#endif

namespace crlscan {

using engine::lf;

namespace {

// The LFs in [first, last). Byte-wide counters over runs of 255 rows let the compiler keep the
// whole count in vector registers; std::count widens every byte to a 64-bit sum.
std::int64_t countLfPortable(const std::uint8_t* first, const std::uint8_t* last) {
    constexpr std::size_t lanes = 32;
    constexpr std::size_t rows = 255;
    std::int64_t total = 0;
    auto left = static_cast<std::size_t>(last - first);
    while (left >= lanes) {
        const std::size_t run = std::min(rows, left / lanes);
        std::array<std::uint8_t, lanes> counts{};
        for (std::size_t row = 0; row < run; ++row) {
            for (std::size_t lane = 0; lane < lanes; ++lane) {
                counts[lane] = static_cast<std::uint8_t>(counts[lane] + (first[row * lanes + lane] == lf));
            }
        }
        for (const std::uint8_t count : counts) total += count;
        first += run * lanes;
        left -= run * lanes;
    }
    for (; first != last; ++first) total += *first == lf;
    return total;
}

using LfCounter = std::int64_t (*)(const std::uint8_t* first, const std::uint8_t* last);

// The count is a seventh of a large file's check time with 16-byte vectors, half that with AVX2.
LfCounter pickLfCounter() {
#ifdef CHECK_ENGINE_X86_VECTOR
    if (__builtin_cpu_supports("avx2")) return countLfAvx2;
#endif
    return countLfPortable;
}

std::int64_t countLf(const std::uint8_t* first, const std::uint8_t* last) {
    static const LfCounter counter = pickLfCounter();
    return counter(first, last);
}

// `lines` LFs more, counted before `end` in the block: the last of them starts the line.
void addLines(LinePlace& place, std::span<const std::uint8_t> block, std::int64_t blockStart, std::size_t end,
              std::int64_t lines) {
    if (lines == 0) return;
    place.line += lines;
    while (block[--end] != lf) {
    }
    place.lineStart = blockStart + static_cast<std::int64_t>(end) + 1;
}

}  // namespace

void countTo(LinePlace& place, std::span<const std::uint8_t> block, std::int64_t blockStart,
             std::int64_t position) {
    const std::int64_t blockEnd = blockStart + static_cast<std::int64_t>(block.size());
    position = std::min(position, blockEnd);
    if (position <= place.counted) return;
    const auto* first = block.data() + (place.counted - blockStart);
    const auto* last = block.data() + (position - blockStart);
    // Faults close together (a fault a line) leave short stretches with few LFs: hop from one
    // to the next.
    if (last - first <= 4096) {
        for (const auto* at = first; at != last; ++at) {
            at = static_cast<const std::uint8_t*>(std::memchr(at, lf, static_cast<std::size_t>(last - at)));
            if (at == nullptr) break;
            ++place.line;
            place.lineStart = blockStart + (at - block.data()) + 1;
        }
        place.counted = position;
        return;
    }
    addLines(place, block, blockStart, static_cast<std::size_t>(last - block.data()), countLf(first, last));
    place.counted = position;
}

void checkCounting(const engine::CheckTable& table, engine::PlainTextFinder plain, engine::CheckState& state,
                   LinePlace& place, std::span<const std::uint8_t> block, std::int64_t blockStart,
                   std::size_t from, std::size_t to, const engine::CheckSink& sink) {
    // After text that is not plain, the engine checks this much before the plain test is tried
    // again: a block of its scan.
    constexpr std::size_t exactPiece = 1024;
    std::size_t at = from;
    while (at < to) {
        if (plain != nullptr) {
            const engine::PlainText found = plain(block.data() + at, to - at, state);
            if (found.size != 0) {
                const auto position = [&](std::size_t offset) {
                    return blockStart + static_cast<std::int64_t>(offset);
                };
                countTo(place, block, blockStart, position(at));
                engine::passPlainText(table, state, block.subspan(at, found.size));
                addLines(place, block, blockStart, at + found.size, found.lfs);
                at += found.size;
                place.counted = position(at);
                if (at == to) break;
            }
        }
        const std::size_t piece = std::min(to - at, exactPiece);
        engine::checkSpan(table, state, block.subspan(at, piece), sink);
        at += piece;
    }
    countTo(place, block, blockStart, blockStart + static_cast<std::int64_t>(to));
}

}  // namespace crlscan
