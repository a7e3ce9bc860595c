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

// What the bytes above 127 are.
enum class Utf8Check : std::uint8_t {
    Off,  // bytes, each classed alone like the others
    // UTF-8: each valid sequence is one character, accepted but for the C1 controls (U+0080 to
    // U+009F); each maximal subpart of an ill-formed sequence (Unicode's "maximal subparts") is
    // one fault at its first byte. classOf is read for 0 to 127 only.
    On,
};

// Under CrPairing::On, what the CR of a whole CR LF pair is.
enum class PairedCr : std::uint8_t {
    Passes,  // part of the line end: no fault, the pair is copied
    // A byte fault (value 13, class Fault), for a check of LF line ends that still tells a lone
    // CR apart. Every CR is then handed out as an LF, and the LF of its pair is left out.
    Fault,
};

struct CheckTable;
struct CheckState;
struct HitMask;
// Marks the hits of one block for the check (see engine/scan.h).
using BlockScanner = void (*)(const std::uint8_t* bytes, std::size_t size, const CheckTable& table,
                              HitMask& hits);
// Whether a block, after the sequence the state holds, is UTF-8 with no fault (engine/utf8.h).
using Utf8Validator = bool (*)(const std::uint8_t* bytes, std::size_t size, const CheckState& state);
// How many bytes at the start of a span are plain UTF-8 text with no hit (engine/utf8.h).
using Utf8PlainPrefix = std::size_t (*)(const std::uint8_t* bytes, std::size_t size, const CheckState& state);

// The settings of one check, worked out once before the first span.
struct CheckTable {
    std::array<ByteClass, 256> classOf{};
    CrPairing pairing = CrPairing::On;
    Utf8Check utf8 = Utf8Check::Off;
    PairedCr pairedCr = PairedCr::Passes;

    // Worked out from the three above by makeCheckTable, for the scan.
    // The hits, the values the check must look at: those not accepted, and the CR when it
    // starts a pair.
    std::array<bool, 256> hit{};
    // `hit` as two 16-entry tables for a vector lookup by the low four bits of a byte: for the
    // value 16h + l, bit h of hitRows[0][l] when h is below 8, bit h - 8 of hitRows[1][l] above.
    std::array<std::array<std::uint8_t, 16>, 2> hitRows{};
    // The hits are exactly the values outside 32 to 126: the scan's cheapest case, the default.
    bool hitsAreUnprintable = false;
    // The hits are exactly the control values, 0 to 31 and 127: the default under UTF-8, whose
    // bytes above 127 the validator looks at instead.
    bool hitsAreControls = false;
    BlockScanner scanner = nullptr;  // the fastest form this processor runs
    Utf8Validator validator = nullptr;
    // Under UTF-8 with the hits the controls and CR pairing on, the plain text at the start of a
    // span, found in one pass; may be null.
    Utf8PlainPrefix plainPrefix = nullptr;
};

// The only way to make a table that checkSpan can use: it works out the scan's fields.
CheckTable makeCheckTable(const std::array<ByteClass, 256>& classOf, CrPairing pairing,
                          Utf8Check utf8 = Utf8Check::Off, PairedCr pairedCr = PairedCr::Passes);

enum class FaultKind : std::uint8_t {
    Pairing,  // a CR without its LF
    Byte,     // a byte that is flagged or not acceptable
    Utf8,     // a maximal subpart of an ill-formed UTF-8 sequence
    // A valid UTF-8 sequence of a character that is not acceptable: a C1 control.
    Character,
};

struct Fault {
    FaultKind kind;
    // Byte: the byte's value. Pairing: the value found where the LF belongs. Utf8: the first
    // byte. Character: the code point (128 to 159).
    std::uint8_t value;
    // Byte: Flagged or Fault. Pairing: the class of the byte found where the LF belongs. Utf8,
    // Character: Fault.
    ByteClass byteClass;
    // 1-based. Byte: the byte's own. Pairing: the byte after the CR, where its LF belongs. A
    // byte after a lone CR earns the pairing fault first and then, if it earns one, its own
    // byte fault at the same position. Utf8, Character: the first byte's.
    std::int64_t position;
    // Utf8, Character: the bytes from the position on (1 to 3 of them); 0 for the others.
    std::uint8_t length = 0;
    std::array<std::uint8_t, 3> bytes{};

    bool operator==(const Fault&) const = default;
};

// Where the engine hands its results, in input order. `repaired` may be null when the caller
// wants no copy. The bytes it is given are valid only during the call: views into the span
// being checked, or a CR LF or a UTF-8 character that crossed spans of the engine's own.
struct CheckSink {
    void* context = nullptr;
    void (*repaired)(void* context, std::span<const std::uint8_t> bytes) = nullptr;
    void (*fault)(void* context, const Fault& fault) = nullptr;
};

// What one check carries from span to span.
struct CheckState {
    std::int64_t consumed = 0;  // bytes fed so far
    bool pendingCr = false;     // the last byte fed is a CR that starts a pair, its LF not yet seen
    // Under UTF-8: the last bytes fed begin a sequence not yet complete, held back from the
    // repaired bytes until it is (a CR ends any, so this and pendingCr are never both set).
    std::uint8_t heldCount = 0;
    std::array<std::uint8_t, 3> held{};
};

// Checks the next `bytes` of the input. Results for a CR at the end of the span wait for the
// next span (or for finishCheck): its CR LF is handed out at once, its pairing fault when the
// byte after it is known.
void checkSpan(const CheckTable& table, CheckState& state, std::span<const std::uint8_t> bytes,
               const CheckSink& sink);

// The end of the input. When its last byte is a CR that starts a pair, returns the pairing fault
// at the position after it (value 0, class Fault), where its LF is missing; its CR LF was
// already handed out. A caller that reports no fault there ignores it. Under UTF-8, a sequence
// cut short by the end is the Utf8 fault returned.
std::optional<Fault> finishCheck(const CheckState& state);

}  // namespace engine
