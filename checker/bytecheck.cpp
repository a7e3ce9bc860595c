// SPDX-License-Identifier: BSD-2-Clause
#include "checker/bytecheck.h"

#include <span>

#include "checker/bytescan.h"
#include "checker/reports.h"
#include "io/console.h"
#include "io/fileunit.h"

namespace {

constexpr std::uint8_t cr = 13;
constexpr std::uint8_t lf = 10;
constexpr std::uint8_t crLf[] = {cr, lf};

ScanTable classify(const RunSettings& settings) {
    ScanTable table{};
    for (std::size_t value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        ScanClass kind = ScanClass::Copy;
        if (isPrintable(byte)) {
            if (settings.flagListUsed && listHolds(settings.flagList, settings.flagCount, byte)) {
                kind = ScanClass::Report;
                table.flagged[table.flaggedCount++] = byte;
            }
        } else if (settings.checkCrLf && byte == cr) {
            kind = ScanClass::CarriageReturn;
        } else if (!listHolds(settings.acceptList, settings.acceptCount, byte)) {
            kind = ScanClass::Report;
        }
        table.classOf[value] = kind;
    }
    table.pairCr = settings.checkCrLf;
    table.controlCopied = copiesControlBytes(table);
    table.scanner = chooseScanner();
    return table;
}

// The state of one check, carried from block to block.
struct CheckState {
    const ScanTable& classes;
    bool fix = false;
    std::int16_t outputUnit = -1;
    std::int64_t consumed = 0;  // bytes of the input before the current block
    bool pendingCr = false;     // the previous block ended in a CR that starts a pair
    ReportRecords records = prepareReportRecords();
};

void copyRun(const CheckState& state, std::span<const std::uint8_t> block, std::size_t from, std::size_t to) {
    if (state.fix && to > from) writeBytes(state.outputUnit, block.subspan(from, to - from));
}

// Reports are written as the one-byte check would write them: its last operation before a
// report is always the read of the byte.
void reportPairing(CheckState& state, std::int64_t position) {
    setLastIoWasWrite(false);
    writePairingReport(state.records, position);
}

void reportByte(CheckState& state, std::uint8_t byte, std::int64_t position) {
    setLastIoWasWrite(false);
    writeByteReport(state.records, byte, position);
}

// Handles the stop at `at`, after the run of copied bytes from `runStart`; returns where the
// next run starts.
std::size_t handleStop(CheckState& state, std::span<const std::uint8_t> block, std::size_t runStart,
                       std::size_t at) {
    copyRun(state, block, runStart, at);
    const std::uint8_t byte = block[at];
    const std::int64_t position = state.consumed + static_cast<std::int64_t>(at) + 1;
    if (state.classes.classOf[byte] == ScanClass::Report) {
        reportByte(state, byte, position);
        return at + 1;
    }
    // A CR without its LF in this block: a lone one, or one whose pair may begin the next.
    if (state.fix) writeBytes(state.outputUnit, crLf);
    if (at + 1 == block.size())
        state.pendingCr = true;
    else
        reportPairing(state, position + 1);
    return at + 1;
}

// Checks one block; repaired bytes are handed over before the block is given back, since the
// runs are views into it.
void checkBlock(CheckState& state, std::span<const std::uint8_t> block) {
    StopMask stops;
    findStops(block.data(), block.size(), state.classes, stops);
    std::size_t runStart = 0;
    if (state.pendingCr) {
        state.pendingCr = false;
        if (block[0] == lf) {
            runStart = 1;
            stops.words[0] &= ~std::uint64_t{1};
        } else {
            reportPairing(state, state.consumed + 1);
        }
    }
    for (std::uint32_t words = stops.occupied; words != 0; words &= words - 1) {
        const auto word = static_cast<std::size_t>(__builtin_ctz(words));
        for (std::uint64_t left = stops.words[word]; left != 0; left &= left - 1) {
            const std::size_t at = word * 64 + static_cast<std::size_t>(__builtin_ctzll(left));
            runStart = handleStop(state, block, runStart, at);
        }
    }
    copyRun(state, block, runStart, block.size());
}

}  // namespace

void checkBytes(const RunSettings& settings, std::int16_t inputUnit, std::optional<std::int16_t> outputUnit) {
    const ScanTable classes = classify(settings);
    const bool fix = settings.fixEnabled && outputUnit.has_value();
    CheckState state{classes, fix, fix ? *outputUnit : std::int16_t{-1}};
    static_assert(unitBufferSize <= scanBlockLimit);
    for (;;) {
        const std::span<const std::uint8_t> block = peekBytes(inputUnit);
        if (block.empty()) return;
        checkBlock(state, block);
        consumeBytes(inputUnit, block.size());
        state.consumed += static_cast<std::int64_t>(block.size());
    }
}
