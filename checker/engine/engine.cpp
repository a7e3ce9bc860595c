// SPDX-License-Identifier: BSD-2-Clause
#include "checker/engine/engine.h"

namespace {

constexpr std::uint8_t cr = 13;
constexpr std::uint8_t lf = 10;
constexpr std::uint8_t crLf[] = {cr, lf};

void handOut(const CheckSink& sink, std::span<const std::uint8_t> bytes) {
    // Empty runs are dropped here, so checkSpan can hand out whatever lies between two stops
    // without testing it.
    if (sink.repaired != nullptr && !bytes.empty()) sink.repaired(sink.context, bytes);
}

void report(const CheckSink& sink, FaultKind kind, std::uint8_t value, ByteClass byteClass,
            std::int64_t position) {
    sink.fault(sink.context, Fault{kind, value, byteClass, position});
}

}  // namespace

CheckTable makeCheckTable(const std::array<ByteClass, 256>& classOf, CrPairing pairing) {
    return CheckTable{classOf, pairing};
}

// The plain form, one byte at a time; a run of accepted bytes is handed out whole.
void checkSpan(const CheckTable& table, CheckState& state, std::span<const std::uint8_t> bytes,
               const CheckSink& sink) {
    const bool pairing = table.pairing == CrPairing::On;
    std::size_t at = 0;
    std::size_t runStart = 0;
    // The CR that ended the previous span has already gone out as a full CR LF, so an LF here is
    // only skipped. An empty span leaves the CR pending.
    if (state.pendingCr && !bytes.empty()) {
        state.pendingCr = false;
        if (bytes[0] == lf) {
            at = runStart = 1;
        } else {
            // `at` stays 0, so the loop still checks this byte in its own right and may report it
            // a second time, as a byte fault.
            report(sink, FaultKind::Pairing, bytes[0], table.classOf[bytes[0]], state.consumed + 1);
        }
    }
    for (; at < bytes.size(); ++at) {
        const std::uint8_t byte = bytes[at];
        const std::int64_t position = state.consumed + static_cast<std::int64_t>(at) + 1;
        if (pairing && byte == cr) {
            handOut(sink, bytes.subspan(runStart, at - runStart));
            // The pair is written whatever follows, which is how a lone CR gains its LF in the
            // copy.
            handOut(sink, crLf);
            runStart = at + 1;
            if (at + 1 == bytes.size()) {
                state.pendingCr = true;
            } else if (bytes[at + 1] == lf) {
                ++at;
                runStart = at + 1;
            } else {
                const std::uint8_t next = bytes[at + 1];
                // With a CR at position 5 and an 'A' at 6, the report names 6. The 'A' is not
                // consumed, so the next pass checks it.
                report(sink, FaultKind::Pairing, next, table.classOf[next], position + 1);
            }
            continue;
        }
        const ByteClass kind = table.classOf[byte];
        if (kind == ByteClass::Accepted) continue;
        handOut(sink, bytes.subspan(runStart, at - runStart));
        runStart = at + 1;
        report(sink, FaultKind::Byte, byte, kind, position);
    }
    handOut(sink, bytes.subspan(runStart));
    // Advanced last, because the positions above are computed from the count before this span:
    // after 1024 bytes the next span starts at position 1025.
    state.consumed += static_cast<std::int64_t>(bytes.size());
}

std::optional<Fault> finishCheck(const CheckState& state) {
    if (!state.pendingCr) return std::nullopt;
    // No byte follows the CR, so the value is 0 and the position is one past the end: 11 for a
    // ten-byte input.
    return Fault{FaultKind::Pairing, 0, ByteClass::Fault, state.consumed + 1};
}
