// SPDX-License-Identifier: BSD-2-Clause
#include "tests/harness/engine_reference.h"

#include <algorithm>

#include "engine/ascii.h"
#include "engine/sink.h"

using namespace engine;

void checkSpanOneByOne(const CheckTable& table, CheckState& state, std::span<const std::uint8_t> bytes,
                       const CheckSink& sink) {
    const bool pairing = table.pairing == CrPairing::On;
    std::size_t at = 0;
    std::size_t runStart = 0;
    if (state.pendingCr && !bytes.empty()) {
        state.pendingCr = false;
        if (bytes[0] == lf) {
            at = runStart = 1;
        } else {
            handOutFault(sink, FaultKind::Pairing, bytes[0], table.classOf[bytes[0]], state.consumed + 1);
        }
    }
    for (; at < bytes.size(); ++at) {
        const std::uint8_t byte = bytes[at];
        const std::int64_t position = state.consumed + static_cast<std::int64_t>(at) + 1;
        if (pairing && byte == cr) {
            handOutBytes(sink, bytes.subspan(runStart, at - runStart));
            handOutBytes(sink, crLf);
            runStart = at + 1;
            if (at + 1 == bytes.size()) {
                state.pendingCr = true;
            } else if (bytes[at + 1] == lf) {
                ++at;
                runStart = at + 1;
            } else {
                const std::uint8_t next = bytes[at + 1];
                handOutFault(sink, FaultKind::Pairing, next, table.classOf[next], position + 1);
            }
            continue;
        }
        const ByteClass kind = table.classOf[byte];
        if (kind == ByteClass::Accepted) continue;
        handOutBytes(sink, bytes.subspan(runStart, at - runStart));
        runStart = at + 1;
        handOutFault(sink, FaultKind::Byte, byte, kind, position);
    }
    handOutBytes(sink, bytes.subspan(runStart));
    state.consumed += static_cast<std::int64_t>(bytes.size());
}

CheckResults checkInSpans(SpanChecker checker, const CheckTable& table, std::span<const std::uint8_t> input,
                          std::span<const std::size_t> lengths) {
    CheckResults results;
    CheckSink sink;
    sink.context = &results;
    sink.repaired = [](void* context, std::span<const std::uint8_t> bytes) {
        auto& out = static_cast<CheckResults*>(context)->repaired;
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    sink.fault = [](void* context, const Fault& fault) {
        static_cast<CheckResults*>(context)->faults.push_back(fault);
    };
    CheckState state;
    for (const std::size_t length : lengths) {
        const std::span<const std::uint8_t> span = input.first(std::min(length, input.size()));
        checker(table, state, span, sink);
        input = input.subspan(span.size());
    }
    checker(table, state, input, sink);
    if (const auto last = finishCheck(state)) results.faults.push_back(*last);
    return results;
}
