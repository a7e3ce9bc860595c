#include "checker/bytecheck.h"

#include <array>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "checker/reports.h"
#include "io/console.h"
#include "io/fileunit.h"

namespace {

constexpr std::uint8_t cr = 13;
constexpr std::uint8_t lf = 10;
constexpr std::uint8_t crLf[] = {cr, lf};

enum class ByteClass : std::uint8_t {
    Copy,            // acceptable: copied to the repaired file
    Report,          // reported and left out
    CarriageReturn,  // first half of a CR LF pair
};

// Everything the settings decide about a byte, worked out once per run.
struct ByteClasses {
    std::array<ByteClass, 256> of{};
    std::array<std::uint8_t, listCapacityLimit> flagged{};
    std::size_t flaggedCount = 0;
};

ByteClasses classify(const RunSettings& settings) {
    ByteClasses classes;
    for (std::size_t value = 0; value < classes.of.size(); ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        ByteClass kind = ByteClass::Copy;
        if (isPrintable(byte)) {
            if (settings.flagListUsed && listHolds(settings.flagList, settings.flagCount, byte)) {
                kind = ByteClass::Report;
                classes.flagged[classes.flaggedCount++] = byte;
            }
        } else if (settings.checkCrLf && byte == cr) {
            kind = ByteClass::CarriageReturn;
        } else if (!listHolds(settings.acceptList, settings.acceptCount, byte)) {
            kind = ByteClass::Report;
        }
        classes.of[value] = kind;
    }
    return classes;
}

// Index of the first byte from `at` on that is not simply copied. Performance-critical: on
// clean text this loop is nearly all the work. Sixteen bytes at a time are tested for
// "printable and not flagged"; the rare hit that is an accepted control byte is stepped over.
std::size_t skipCopyable(std::span<const std::uint8_t> bytes, std::size_t at, const ByteClasses& classes) {
    const std::size_t size = bytes.size();
#if defined(__SSE2__)
    // Adding 96 maps 32..126 onto -128..-34 as signed bytes; everything else lies above -34.
    const __m128i shift = _mm_set1_epi8(96);
    const __m128i highestPrintable = _mm_set1_epi8(-34);
    __m128i flagged[listCapacityLimit];
    for (std::size_t f = 0; f < classes.flaggedCount; ++f) {
        flagged[f] = _mm_set1_epi8(static_cast<char>(classes.flagged[f]));
    }
    while (at + 16 <= size) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
        __m128i stop = _mm_cmpgt_epi8(_mm_add_epi8(block, shift), highestPrintable);
        for (std::size_t f = 0; f < classes.flaggedCount; ++f) {
            stop = _mm_or_si128(stop, _mm_cmpeq_epi8(block, flagged[f]));
        }
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
        if (mask == 0) {
            at += 16;
            continue;
        }
        const std::size_t hit = at + static_cast<std::size_t>(__builtin_ctz(mask));
        if (classes.of[bytes[hit]] != ByteClass::Copy) return hit;
        at = hit + 1;
    }
#endif
    while (at < size && classes.of[bytes[at]] == ByteClass::Copy) ++at;
    return at;
}

// The state of one check, carried from block to block.
struct CheckState {
    const ByteClasses& classes;
    bool fix = false;
    std::int16_t outputUnit = -1;
    std::int64_t consumed = 0;  // bytes of the input before the current block
    bool pendingCr = false;     // the previous block ended in a CR that starts a pair
};

void copyRun(const CheckState& state, std::span<const std::uint8_t> block, std::size_t from, std::size_t to) {
    if (state.fix && to > from) writeBytes(state.outputUnit, block.subspan(from, to - from));
}

// Reports are written as the one-byte check would write them: its last operation before a
// report is always the read of the byte.
void reportPairing(std::int64_t position) {
    setLastIoWasWrite(false);
    writePairingReport(position);
}

void reportByte(std::uint8_t byte, std::int64_t position) {
    setLastIoWasWrite(false);
    writeByteReport(byte, position);
}

// Checks one block; repaired bytes are handed over before the block is given back, since the
// runs are views into it.
void checkBlock(CheckState& state, std::span<const std::uint8_t> block) {
    const std::size_t size = block.size();
    std::size_t at = 0;
    if (state.pendingCr) {
        state.pendingCr = false;
        if (block[0] == lf)
            at = 1;
        else
            reportPairing(state.consumed + 1);
    }
    std::size_t runStart = at;
    while ((at = skipCopyable(block, at, state.classes)) < size) {
        const std::uint8_t byte = block[at];
        const std::int64_t position = state.consumed + static_cast<std::int64_t>(at) + 1;
        if (state.classes.of[byte] == ByteClass::Report) {
            copyRun(state, block, runStart, at);
            reportByte(byte, position);
            runStart = ++at;
            continue;
        }
        // A CR with its LF in the same block is copied as it stands: the pair is its own repair.
        if (at + 1 < size && block[at + 1] == lf) {
            at += 2;
            continue;
        }
        copyRun(state, block, runStart, at);
        if (state.fix) writeBytes(state.outputUnit, crLf);
        runStart = ++at;
        if (at == size)
            state.pendingCr = true;
        else
            reportPairing(position + 1);
    }
    copyRun(state, block, runStart, size);
}

}  // namespace

void checkBytes(const RunSettings& settings, std::int16_t inputUnit, std::optional<std::int16_t> outputUnit) {
    const ByteClasses classes = classify(settings);
    const bool fix = settings.fixEnabled && outputUnit.has_value();
    CheckState state{classes, fix, fix ? *outputUnit : std::int16_t{-1}};
    for (;;) {
        const std::span<const std::uint8_t> block = peekBytes(inputUnit);
        if (block.empty()) return;
        checkBlock(state, block);
        consumeBytes(inputUnit, block.size());
        state.consumed += static_cast<std::int64_t>(block.size());
    }
}
