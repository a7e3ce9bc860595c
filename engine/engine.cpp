// SPDX-License-Identifier: BSD-2-Clause
// The hot path of both programs: changes here are measured with bench/run.
#include "engine/engine.h"

#include <algorithm>
#include <bit>

#include "engine/plain.h"
#include "engine/scan.h"
#include "engine/sink.h"
#include "engine/utf8.h"

namespace engine {

namespace {

constexpr std::uint8_t lfAlone[] = {lf};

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
    // A lone CR, one whose pair may begin the next block, or with PairedCr::Fault any CR.
    const bool pairFaults = table.pairedCr == PairedCr::Fault;
    handOutBytes(sink, pairFaults ? std::span<const std::uint8_t>(lfAlone) : crLf);
    if (at + 1 == block.size()) {
        state.pendingCr = true;
        return at + 1;
    }
    const std::uint8_t next = block[at + 1];
    if (next == lf) {  // the scan passes whole pairs over unless pairFaults
        handOutFault(sink, FaultKind::Byte, cr, ByteClass::Fault, position);
        return at + 2;
    }
    handOutFault(sink, FaultKind::Pairing, next, table.classOf[next], position + 1);
    return at + 1;
}

// Checks one block of at most scanBlockLimit bytes; its repaired runs are views into it.
// Under UTF-8, the run may start past the first bytes, which completed a held sequence, and end
// before the last `held` bytes, which begin one; neither holds a hit. Inlined in both callers,
// so that the plain byte check keeps the code it had with one.
[[gnu::always_inline]] inline void checkBlock(const CheckTable& table, CheckState& state,
                                              std::span<const std::uint8_t> block, const CheckSink& sink,
                                              std::size_t runStart = 0, std::size_t held = 0) {
    HitMask hits;
    findHits(block.data(), block.size(), table, hits);
    if (state.pendingCr) {
        state.pendingCr = false;
        if (block[0] == lf) {
            runStart = 1;
            hits.words[0] &= ~std::uint64_t{1};
            if (table.pairedCr == PairedCr::Fault)
                handOutFault(sink, FaultKind::Byte, cr, ByteClass::Fault, state.consumed);
        } else {
            handOutFault(sink, FaultKind::Pairing, block[0], table.classOf[block[0]], state.consumed + 1);
        }
    }
    for (std::uint32_t words = hits.occupied; words != 0; words &= words - 1) {
        const auto word = static_cast<std::size_t>(std::countr_zero(words));
        for (std::uint64_t left = hits.words[word]; left != 0; left &= left - 1) {
            const std::size_t at = word * 64 + static_cast<std::size_t>(std::countr_zero(left));
            if (at < runStart) continue;  // the LF of a pair whose CR is a fault, handled with it
            runStart = handleHit(table, state, block, runStart, at, sink);
        }
    }
    handOutBytes(sink, block.subspan(runStart, block.size() - held - runStart));
    state.consumed += static_cast<std::int64_t>(block.size());
}

// Under UTF-8, a sequence that began before this block and ends in it, or not yet.
struct Sequence {
    std::array<std::uint8_t, 4> bytes{};
    std::size_t count = 0;   // 0: between characters
    std::size_t length = 0;  // when count is not 0
    // Where its first byte is in the block; negative when it began in an earlier one.
    std::ptrdiff_t start = 0;
};

Sequence heldSequence(const CheckState& state) {
    Sequence sequence;
    std::copy(state.held.begin(), state.held.end(), sequence.bytes.begin());
    sequence.count = state.heldCount;
    sequence.length = sequence.count != 0 ? sequenceLength(sequence.bytes[0]) : 0;
    sequence.start = -static_cast<std::ptrdiff_t>(sequence.count);
    return sequence;
}

void holdSequence(CheckState& state, const Sequence& sequence) {
    state.heldCount = static_cast<std::uint8_t>(sequence.count);
    std::copy(sequence.bytes.begin(), sequence.bytes.begin() + 3, state.held.begin());
}

void handOutSequenceFault(const CheckSink& sink, FaultKind kind, std::uint8_t value, const Sequence& sequence,
                          std::int64_t blockStart, std::size_t length) {
    Fault fault{kind, value, ByteClass::Fault, blockStart + sequence.start + 1};
    fault.length = static_cast<std::uint8_t>(length);
    std::copy(sequence.bytes.begin(), sequence.bytes.begin() + static_cast<std::ptrdiff_t>(length),
              fault.bytes.begin());
    sink.fault(sink.context, fault);
}

// The bytes of the block before the sequence, from the run's start; a sequence that began in an
// earlier block has none. Returns where the next run starts.
std::size_t handOutBefore(const CheckSink& sink, std::span<const std::uint8_t> block, std::size_t runStart,
                          const Sequence& sequence) {
    const auto start = static_cast<std::size_t>(std::max<std::ptrdiff_t>(sequence.start, 0));
    handOutBytes(sink, block.subspan(runStart, start - runStart));
    return start;
}

// A block under UTF-8 with a fault in it, one byte at a time: the control bytes and the CR
// pairing as checkBlock and handleHit have them, the bytes above 127 as UTF-8.
void checkBlockUtf8Exactly(const CheckTable& table, CheckState& state, std::span<const std::uint8_t> block,
                           const CheckSink& sink) {
    const bool pairing = table.pairing == CrPairing::On;
    const bool pairFaults = table.pairedCr == PairedCr::Fault;
    Sequence sequence = heldSequence(state);
    std::size_t at = 0;
    std::size_t runStart = 0;
    if (state.pendingCr) {
        state.pendingCr = false;
        if (block[0] == lf) {
            at = runStart = 1;
            if (pairFaults) handOutFault(sink, FaultKind::Byte, cr, ByteClass::Fault, state.consumed);
        } else {
            handOutFault(sink, FaultKind::Pairing, block[0], table.classOf[block[0]], state.consumed + 1);
        }
    }
    for (; at < block.size(); ++at) {
        const std::uint8_t byte = block[at];
        const std::int64_t position = state.consumed + static_cast<std::int64_t>(at) + 1;
        if (sequence.count != 0) {
            if (continues(sequence.bytes.data(), sequence.count, byte)) {
                sequence.bytes[sequence.count++] = byte;
                if (sequence.count < sequence.length) continue;
                sequence.count = 0;
                if (sequence.bytes[0] == c1Lead && sequence.bytes[1] < 0xa0) {
                    handOutBefore(sink, block, runStart, sequence);
                    handOutSequenceFault(sink, FaultKind::Character, sequence.bytes[1], sequence,
                                         state.consumed, 2);
                    runStart = at + 1;
                } else if (sequence.start < 0) {
                    // Complete only now: its first bytes were held back in an earlier block.
                    handOutBytes(sink, std::span(sequence.bytes).first(sequence.length));
                    runStart = at + 1;
                }
                continue;
            }
            // The maximal subpart ends before this byte, which is looked at afresh.
            runStart = handOutBefore(sink, block, runStart, sequence);
            handOutSequenceFault(sink, FaultKind::Utf8, sequence.bytes[0], sequence, state.consumed,
                                 sequence.count);
            sequence.count = 0;
            runStart = at;
        }
        if (byte >= 0x80) {
            sequence.length = sequenceLength(byte);
            if (sequence.length != 0) {
                sequence.bytes[0] = byte;
                sequence.count = 1;
                sequence.start = static_cast<std::ptrdiff_t>(at);
                continue;
            }
            handOutBytes(sink, block.subspan(runStart, at - runStart));
            sequence.bytes[0] = byte;
            sequence.start = static_cast<std::ptrdiff_t>(at);
            handOutSequenceFault(sink, FaultKind::Utf8, byte, sequence, state.consumed, 1);
            runStart = at + 1;
            continue;
        }
        if (pairing && byte == cr) {
            handOutBytes(sink, block.subspan(runStart, at - runStart));
            handOutBytes(sink, pairFaults ? std::span<const std::uint8_t>(lfAlone) : crLf);
            runStart = at + 1;
            if (at + 1 == block.size()) {
                state.pendingCr = true;
            } else if (block[at + 1] == lf) {
                if (pairFaults) handOutFault(sink, FaultKind::Byte, cr, ByteClass::Fault, position);
                runStart = ++at + 1;
            } else {
                const std::uint8_t next = block[at + 1];
                handOutFault(sink, FaultKind::Pairing, next, table.classOf[next], position + 1);
            }
            continue;
        }
        const ByteClass kind = table.classOf[byte];
        if (kind == ByteClass::Accepted) continue;
        handOutBytes(sink, block.subspan(runStart, at - runStart));
        runStart = at + 1;
        handOutFault(sink, FaultKind::Byte, byte, kind, position);
    }
    if (sequence.count != 0) {
        handOutBefore(sink, block, runStart, sequence);
        // Held from the block's own bytes, after any held before it.
        holdSequence(state, sequence);
    } else {
        handOutBytes(sink, block.subspan(runStart));
        state.heldCount = 0;
    }
    state.consumed += static_cast<std::int64_t>(block.size());
}

// How many bytes of a sequence that the last bytes of a valid block leave incomplete it holds,
// 0 when none.
std::size_t openTail(std::span<const std::uint8_t> block) {
    const std::size_t back = std::min<std::size_t>(3, block.size());
    for (std::size_t count = 1; count <= back; ++count) {
        const std::uint8_t byte = block[block.size() - count];
        if (byte < 0x80) return 0;
        if (byte >= 0xc0) return sequenceLength(byte) > count ? count : 0;
    }
    return 0;
}

// Plain text under UTF-8, at least 64 bytes: a sequence held from before completed by its first
// bytes, one it leaves incomplete held back, the rest handed out whole.
void passPlainUtf8(CheckState& state, std::span<const std::uint8_t> plain, const CheckSink& sink) {
    Sequence sequence = heldSequence(state);
    const std::size_t completes = sequence.count != 0 ? sequence.length - sequence.count : 0;
    if (completes != 0) {
        std::copy(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(completes),
                  sequence.bytes.begin() + static_cast<std::ptrdiff_t>(sequence.count));
        handOutBytes(sink, std::span(sequence.bytes).first(sequence.length));
    }
    const std::size_t end = plain.size() - openTail(plain.subspan(completes));
    handOutBytes(sink, plain.subspan(completes, end - completes));
    std::copy(plain.begin() + static_cast<std::ptrdiff_t>(end), plain.end(), state.held.begin());
    state.heldCount = static_cast<std::uint8_t>(plain.size() - end);
    state.consumed += static_cast<std::int64_t>(plain.size());
}

// A block under UTF-8 the validator passed: its hits as checkBlock has them, a sequence held
// from before completed by its first bytes, one it leaves incomplete held back.
void checkBlockUtf8(const CheckTable& table, CheckState& state, std::span<const std::uint8_t> block,
                    const CheckSink& sink) {
    if (!table.validator(block.data(), block.size(), state)) {
        checkBlockUtf8Exactly(table, state, block, sink);
        return;
    }
    Sequence sequence = heldSequence(state);
    // The first bytes, continuing a sequence held from before.
    const std::size_t completes = std::min(sequence.length - sequence.count, block.size());
    const std::size_t end = block.size() - openTail(block.subspan(completes));
    if (completes != 0) {
        std::copy(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(completes),
                  sequence.bytes.begin() + static_cast<std::ptrdiff_t>(sequence.count));
        sequence.count += completes;
        if (sequence.count < sequence.length) {
            holdSequence(state, sequence);
            state.consumed += static_cast<std::int64_t>(block.size());
            return;
        }
        state.heldCount = 0;
        handOutBytes(sink, std::span(sequence.bytes).first(sequence.length));
    }
    checkBlock(table, state, block, sink, completes, block.size() - end);
    std::copy(block.begin() + static_cast<std::ptrdiff_t>(end), block.end(), state.held.begin());
    state.heldCount = static_cast<std::uint8_t>(block.size() - end);
}

}  // namespace

CheckTable makeCheckTable(const std::array<ByteClass, 256>& classOf, CrPairing pairing, Utf8Check utf8,
                          PairedCr pairedCr) {
    CheckTable table{classOf, pairing, utf8, pairedCr};
    table.hitsAreUnprintable = true;
    table.hitsAreControls = true;
    for (std::size_t value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        // Under UTF-8 the validator looks at the bytes above 127, the scan does not.
        const bool classed = utf8 == Utf8Check::Off || value < 128;
        const bool hit =
            classed && (classOf[value] != ByteClass::Accepted || (pairing == CrPairing::On && byte == cr));
        table.hit[value] = hit;
        if (hit) {
            auto& row = table.hitRows[value / 128];
            row[value % 16] = static_cast<std::uint8_t>(row[value % 16] | 1U << (value / 16 % 8));
        }
        if (hit == isPrintable(byte)) table.hitsAreUnprintable = false;
        if (hit != (value < 32 || value == 127)) table.hitsAreControls = false;
    }
    table.scanner = chooseScanner();
    table.validator = chooseValidator();
    // The plain test passes whole CR LF pairs over.
    if (utf8 == Utf8Check::On && table.hitsAreControls && pairsPass(table))
        table.plainPrefix = choosePlainPrefix();
    return table;
}

void checkSpan(const CheckTable& table, CheckState& state, std::span<const std::uint8_t> bytes,
               const CheckSink& sink) {
    if (table.utf8 == Utf8Check::On) {
        while (!bytes.empty()) {
            // Plain text at once, up to the block that holds a hit or a fault.
            const std::size_t plain =
                table.plainPrefix != nullptr ? table.plainPrefix(bytes.data(), bytes.size(), state) : 0;
            if (plain != 0) {
                passPlainUtf8(state, bytes.first(plain), sink);
                bytes = bytes.subspan(plain);
                if (bytes.empty()) break;
            }
            const std::size_t size = std::min(bytes.size(), scanBlockLimit);
            checkBlockUtf8(table, state, bytes.first(size), sink);
            bytes = bytes.subspan(size);
        }
        return;
    }
    while (!bytes.empty()) {
        const std::size_t size = std::min(bytes.size(), scanBlockLimit);
        checkBlock(table, state, bytes.first(size), sink);
        bytes = bytes.subspan(size);
    }
}

void passPlainText(const CheckTable& table, CheckState& state, std::span<const std::uint8_t> plain) {
    if (plain.empty()) return;
    if (table.utf8 == Utf8Check::On) {
        passPlainUtf8(state, plain, CheckSink{});
        return;
    }
    state.consumed += static_cast<std::int64_t>(plain.size());
}

std::optional<Fault> finishCheck(const CheckState& state) {
    if (state.heldCount != 0) {
        Fault fault{FaultKind::Utf8, state.held[0], ByteClass::Fault, state.consumed - state.heldCount + 1};
        fault.length = state.heldCount;
        fault.bytes = state.held;
        std::fill(fault.bytes.begin() + state.heldCount, fault.bytes.end(), 0);
        return fault;
    }
    if (!state.pendingCr) return std::nullopt;
    return Fault{FaultKind::Pairing, 0, ByteClass::Fault, state.consumed + 1};
}

}  // namespace engine
