// SPDX-License-Identifier: BSD-2-Clause
// The hot path of both programs: changes here are measured with bench/run.
#include "engine/engine.h"

#include <algorithm>
#include <bit>

#include "engine/scan.h"
#include "engine/sink.h"

namespace engine {

namespace {

// Handles the hit at `at`, after the run of copied bytes from `runStart`; returns where the
// next run starts.
std::size_t handleHit(const CheckTable& table, CheckState& state, std::span<const std::uint8_t> block,
                      std::size_t runStart, std::size_t at, const CheckSink& sink) {
    handOutBytes(sink, block.subspan(runStart, at - runStart));
    const std::uint8_t byte = block[at];
    const std::int64_t position = state.consumed + static_cast<std::int64_t>(at) + 1;
    if (table.pairing == CrPairing::Off || byte != cr) {
        handOutFault(sink, FaultKind::Byte, byte, table.classOf[byte], position);
        return at + 1;
    }
    // A CR without its LF in this block: a lone one, or one whose pair may begin the next.
    handOutBytes(sink, crLf);
    if (at + 1 == block.size()) {
        state.pendingCr = true;
    } else {
        const std::uint8_t next = block[at + 1];
        handOutFault(sink, FaultKind::Pairing, next, table.classOf[next], position + 1);
    }
    return at + 1;
}

// Checks one block of at most scanBlockLimit bytes; its repaired runs are views into it.
void checkBlock(const CheckTable& table, CheckState& state, std::span<const std::uint8_t> block,
                const CheckSink& sink) {
    HitMask hits;
    findHits(block.data(), block.size(), table, hits);
    std::size_t runStart = 0;
    if (state.pendingCr) {
        state.pendingCr = false;
        if (block[0] == lf) {
            runStart = 1;
            hits.words[0] &= ~std::uint64_t{1};
        } else {
            handOutFault(sink, FaultKind::Pairing, block[0], table.classOf[block[0]], state.consumed + 1);
        }
    }
    for (std::uint32_t words = hits.occupied; words != 0; words &= words - 1) {
        const auto word = static_cast<std::size_t>(std::countr_zero(words));
        for (std::uint64_t left = hits.words[word]; left != 0; left &= left - 1) {
            const std::size_t at = word * 64 + static_cast<std::size_t>(std::countr_zero(left));
            runStart = handleHit(table, state, block, runStart, at, sink);
        }
    }
    handOutBytes(sink, block.subspan(runStart));
    state.consumed += static_cast<std::int64_t>(block.size());
}

}  // namespace

CheckTable makeCheckTable(const std::array<ByteClass, 256>& classOf, CrPairing pairing) {
    CheckTable table{classOf, pairing};
    table.hitsAreUnprintable = true;
    for (std::size_t value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        const bool hit = classOf[value] != ByteClass::Accepted || (pairing == CrPairing::On && byte == cr);
        table.hit[value] = hit;
        if (hit) {
            auto& row = table.hitRows[value / 128];
            row[value % 16] = static_cast<std::uint8_t>(row[value % 16] | 1U << (value / 16 % 8));
        }
        if (hit == isPrintable(byte)) table.hitsAreUnprintable = false;
    }
    table.scanner = chooseScanner();
    return table;
}

void checkSpan(const CheckTable& table, CheckState& state, std::span<const std::uint8_t> bytes,
               const CheckSink& sink) {
    while (!bytes.empty()) {
        const std::size_t size = std::min(bytes.size(), scanBlockLimit);
        checkBlock(table, state, bytes.first(size), sink);
        bytes = bytes.subspan(size);
    }
}

std::optional<Fault> finishCheck(const CheckState& state) {
    if (!state.pendingCr) return std::nullopt;
    return Fault{FaultKind::Pairing, 0, ByteClass::Fault, state.consumed + 1};
}

}  // namespace engine
