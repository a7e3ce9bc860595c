// SPDX-License-Identifier: BSD-2-Clause
#include "tests/harness/engine_reference.h"

#include <algorithm>
#include <array>

#include "engine/ascii.h"
#include "engine/sink.h"

using namespace engine;

namespace {

// The well-formed UTF-8 sequences, as the Unicode Standard's table of them lists them: the
// range of each byte of each row.
struct WellFormed {
    std::size_t length;
    // Entries past `length` are zero and must not be compared; rowBegunBy turns down longer counts
    // before it reads them.
    std::array<std::uint8_t, 4> low;
    std::array<std::uint8_t, 4> high;
};

// The first-byte ranges do not overlap, so at most one row can match and the order of the rows
// does not matter.
constexpr WellFormed wellFormed[] = {
    {2, {0xc2, 0x80}, {0xdf, 0xbf}},
    {3, {0xe0, 0xa0, 0x80}, {0xe0, 0xbf, 0xbf}},
    {3, {0xe1, 0x80, 0x80}, {0xec, 0xbf, 0xbf}},
    {3, {0xed, 0x80, 0x80}, {0xed, 0x9f, 0xbf}},
    {3, {0xee, 0x80, 0x80}, {0xef, 0xbf, 0xbf}},
    {4, {0xf0, 0x90, 0x80, 0x80}, {0xf0, 0xbf, 0xbf, 0xbf}},
    {4, {0xf1, 0x80, 0x80, 0x80}, {0xf3, 0xbf, 0xbf, 0xbf}},
    {4, {0xf4, 0x80, 0x80, 0x80}, {0xf4, 0x8f, 0xbf, 0xbf}},
};

// The row whose sequences begin with these bytes, or null: then they are no prefix of any.
const WellFormed* rowBegunBy(const std::uint8_t* bytes, std::size_t count) {
    for (const WellFormed& row : wellFormed) {
        bool begun = count <= row.length;
        for (std::size_t at = 0; begun && at < count; ++at)
            begun = bytes[at] >= row.low[at] && bytes[at] <= row.high[at];
        if (begun) return &row;
    }
    return nullptr;
}

void handOutUtf8Fault(const CheckSink& sink, FaultKind kind, std::uint8_t value, const std::uint8_t* bytes,
                      std::size_t count, std::int64_t position) {
    Fault fault{kind, value, ByteClass::Fault, position};
    fault.length = static_cast<std::uint8_t>(count);
    std::copy(bytes, bytes + count, fault.bytes.begin());
    sink.fault(sink.context, fault);
}

// One byte above 127, or one after the start of a sequence, at `position`: the sequence so far
// is the state's held bytes. A complete character is handed out from a copy of its own.
// Returns false when the byte ended a maximal subpart and must be looked at afresh.
bool takeUtf8Byte(CheckState& state, std::uint8_t byte, std::int64_t position, const CheckSink& sink) {
    // A held sequence is incomplete and so at most three bytes long, which leaves room for the new
    // byte at index `count`.
    std::array<std::uint8_t, 4> sequence{};
    std::copy(state.held.begin(), state.held.begin() + state.heldCount, sequence.begin());
    const std::size_t count = state.heldCount;
    sequence[count] = byte;
    const WellFormed* row = rowBegunBy(sequence.data(), count + 1);
    if (row == nullptr) {
        // Cleared before returning, so that a second look at the same byte starts a new sequence.
        // For E2 82 41 with 41 at position 5, the fault covers E2 82 at position 5 - 2 = 3, and 41
        // is left to the caller.
        state.heldCount = 0;
        if (count == 0) {
            handOutUtf8Fault(sink, FaultKind::Utf8, byte, &byte, 1, position);
            return true;
        }
        handOutUtf8Fault(sink, FaultKind::Utf8, sequence[0], sequence.data(), count,
                         position - static_cast<std::int64_t>(count));
        return false;
    }
    if (count + 1 < row->length) {
        std::copy(sequence.begin(), sequence.begin() + 3, state.held.begin());
        state.heldCount = static_cast<std::uint8_t>(count + 1);
        return true;
    }
    state.heldCount = 0;
    // Only two-byte sequences can encode 80 to 9F, so longer ones get 0x100, a value outside the
    // range tested below. C2 85 gives 2 << 6 | 5 = 0x85 and is reported at the position of its
    // first byte.
    const unsigned codePoint = row->length == 2 ? (sequence[0] & 0x1fU) << 6 | (sequence[1] & 0x3fU) : 0x100;
    if (codePoint >= 0x80 && codePoint <= 0x9f) {
        handOutUtf8Fault(sink, FaultKind::Character, static_cast<std::uint8_t>(codePoint), sequence.data(), 2,
                         position - 1);
    } else {
        handOutBytes(sink, std::span(sequence).first(row->length));
    }
    return true;
}

}  // namespace

// Accepted bytes are not copied one at a time: they gather in the run from runStart up to `at`,
// which is handed out before anything that interrupts it, so repaired bytes and faults leave in
// input order. The state carries a CR at the end of a span, an unfinished UTF-8 sequence and the
// count of bytes consumed into the next call.
void checkSpanOneByOne(const CheckTable& table, CheckState& state, std::span<const std::uint8_t> bytes,
                       const CheckSink& sink) {
    const bool pairing = table.pairing == CrPairing::On;
    const bool pairFaults = table.pairedCr == PairedCr::Fault;
    static constexpr std::uint8_t lfAlone[] = {lf};
    const std::span<const std::uint8_t> crEnd = pairFaults ? std::span<const std::uint8_t>(lfAlone) : crLf;
    std::size_t at = 0;
    std::size_t runStart = 0;
    // The line end for this CR went out with the previous span, so an LF here is skipped and not
    // handed out again. state.consumed is still the CR's own position, and the byte after it is
    // one further. An empty span leaves the CR pending.
    if (state.pendingCr && !bytes.empty()) {
        state.pendingCr = false;
        if (bytes[0] == lf) {
            at = runStart = 1;
            if (pairFaults) handOutFault(sink, FaultKind::Byte, cr, ByteClass::Fault, state.consumed);
        } else {
            handOutFault(sink, FaultKind::Pairing, bytes[0], table.classOf[bytes[0]], state.consumed + 1);
        }
    }
    const bool utf8 = table.utf8 == Utf8Check::On;
    for (; at < bytes.size(); ++at) {
        const std::uint8_t byte = bytes[at];
        const std::int64_t position = state.consumed + static_cast<std::int64_t>(at) + 1;
        // An ASCII byte comes in here too while a sequence is held, because it cuts that sequence
        // short.
        if (utf8 && (byte >= 0x80 || state.heldCount != 0)) {
            handOutBytes(sink, bytes.subspan(runStart, at - runStart));
            runStart = at + 1;
            if (takeUtf8Byte(state, byte, position, sink)) continue;
            // The byte ended a held sequence without being part of it. If it is ASCII, it starts a
            // new run and goes on to the CR and class checks below; otherwise it gets a second
            // look with nothing held, which either starts a sequence or reports the byte alone.
            runStart = at;
            if (byte >= 0x80) {
                takeUtf8Byte(state, byte, position, sink);
                runStart = at + 1;
                continue;
            }
        }
        if (pairing && byte == cr) {
            handOutBytes(sink, bytes.subspan(runStart, at - runStart));
            handOutBytes(sink, crEnd);
            runStart = at + 1;
            if (at + 1 == bytes.size()) {
                // A held sequence has been ended by the time a CR gets here, so no span ends with
                // both a pending CR and held bytes.
                state.pendingCr = true;
            } else if (bytes[at + 1] == lf) {
                if (pairFaults) handOutFault(sink, FaultKind::Byte, cr, ByteClass::Fault, position);
                ++at;
                runStart = at + 1;
            } else {
                const std::uint8_t next = bytes[at + 1];
                // The next byte is named in the fault but not skipped, so the loop still checks
                // it. In 13 13 10 the second CR is faulted at position 2 and then pairs with the
                // LF.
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
    // Added only after the loop, since every position above is counted from the total at the start
    // of the span.
    state.consumed += static_cast<std::int64_t>(bytes.size());
}

// Lengths beyond the remaining input are clamped, and whatever they leave over goes to one last
// call, which may get an empty span. With no lengths, that call gets the whole input.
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
