// SPDX-License-Identifier: BSD-2-Clause
// The check engine: the byte check and its repair over spans of input, with no I/O. A caller
// feeds the input in spans of any length and is handed, in input order, each fault and each
// stretch of repaired bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace engine {

// What a byte value is when it is not a CR that starts a pair.
enum class ByteClass : std::uint8_t {
    Accepted,  // copied to the repaired bytes, no fault
    Flagged,   // a printable value listed to be reported: a byte fault, left out
    Fault,     // a value that is not acceptable: a byte fault, left out
};

enum class CrPairing : std::uint8_t {
    Off,  // a CR is classed like any other byte
    On,   // a CR starts a CR LF pair, whatever its class; one without its LF is a pairing fault
};

struct CheckTable;
struct HitMask;
// Marks the hits of one block for the check (see engine/scan.h).
using BlockScanner = void (*)(const std::uint8_t* bytes, std::size_t size, const CheckTable& table,
                              HitMask& hits);

// The settings of one check, worked out once before the first span.
struct CheckTable {
    std::array<ByteClass, 256> classOf{};
    CrPairing pairing = CrPairing::On;

    // Worked out from the two above by makeCheckTable, for the scan.
    // The hits, the values the check must look at: those not accepted, and the CR when it
    // starts a pair.
    std::array<bool, 256> hit{};
    // `hit` as two 16-entry tables for a vector lookup by the low four bits of a byte: for the
    // value 16h + l, bit h of hitRows[0][l] when h is below 8, bit h - 8 of hitRows[1][l] above.
    std::array<std::array<std::uint8_t, 16>, 2> hitRows{};
    // The hits are exactly the values outside 32 to 126: the scan's cheapest case, the default.
    bool hitsAreUnprintable = false;
    BlockScanner scanner = nullptr;  // the fastest form this processor runs
};

// The only way to make a table that checkSpan can use: it works out the scan's fields.
CheckTable makeCheckTable(const std::array<ByteClass, 256>& classOf, CrPairing pairing);

enum class FaultKind : std::uint8_t {
    Pairing,  // a CR without its LF
    Byte,     // a byte that is flagged or not acceptable
};

struct Fault {
    FaultKind kind;
    // Byte: the byte's value. Pairing: the value found where the LF belongs.
    std::uint8_t value;
    // Byte: Flagged or Fault. Pairing: the class of the byte found where the LF belongs.
    ByteClass byteClass;
    // 1-based. Byte: the byte's own. Pairing: the byte after the CR, where its LF belongs. A
    // byte after a lone CR earns the pairing fault first and then, if it earns one, its own
    // byte fault at the same position.
    std::int64_t position;

    bool operator==(const Fault&) const = default;
};

// Where the engine hands its results, in input order. `repaired` may be null when the caller
// wants no copy. The bytes it is given are valid only during the call: views into the span
// being checked, or a CR LF of the engine's own.
struct CheckSink {
    void* context = nullptr;
    void (*repaired)(void* context, std::span<const std::uint8_t> bytes) = nullptr;
    void (*fault)(void* context, const Fault& fault) = nullptr;
};

// What one check carries from span to span.
struct CheckState {
    std::int64_t consumed = 0;  // bytes fed so far
    bool pendingCr = false;     // the last byte fed is a CR that starts a pair, its LF not yet seen
};

// Checks the next `bytes` of the input. Results for a CR at the end of the span wait for the
// next span (or for finishCheck): its CR LF is handed out at once, its pairing fault when the
// byte after it is known.
void checkSpan(const CheckTable& table, CheckState& state, std::span<const std::uint8_t> bytes,
               const CheckSink& sink);

// The end of the input. When its last byte is a CR that starts a pair, returns the pairing fault
// at the position after it (value 0, class Fault), where its LF is missing; its CR LF was
// already handed out. A caller that reports no fault there ignores it.
std::optional<Fault> finishCheck(const CheckState& state);

}  // namespace engine
