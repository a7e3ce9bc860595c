// SPDX-License-Identifier: BSD-2-Clause
// What the tests and the fuzz target of crlscan's line-end repair hold it to: the line ends a
// policy promises, the bytes it must keep, the engine's own repaired bytes, and the repair of
// a whole input at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crlscan/repair/lineends.h"

namespace lineendchecks {

using namespace engine;
using namespace crlscan;

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t cr = 13;
inline constexpr std::uint8_t lf = 10;

// crlfix's settings with no options: printable bytes accepted, CR paired with LF.
inline CheckTable defaultTable() {
    std::array<ByteClass, 256> classOf{};
    for (std::size_t value = 0; value < 256; ++value)
        classOf[value] = value >= 32 && value <= 126 ? ByteClass::Accepted : ByteClass::Fault;
    return makeCheckTable(classOf, CrPairing::On);
}

// No line-end fault left under `policy`: every CR has its LF (Lf: no CR at all), and under Crlf
// every LF its CR.
inline bool lineEndsFollow(FixPolicy policy, const Bytes& bytes) {
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] == cr && (policy == FixPolicy::Lf || at + 1 == bytes.size() || bytes[at + 1] != lf))
            return false;
        if (bytes[at] == lf && policy == FixPolicy::Crlf && (at == 0 || bytes[at - 1] != cr)) return false;
    }
    return true;
}

inline Bytes withoutLineEnds(const Bytes& bytes) {
    Bytes kept;
    for (const std::uint8_t byte : bytes)
        if (byte != cr && byte != lf) kept.push_back(byte);
    return kept;
}

// The engine's own repaired bytes, the copy crlfix writes as FIXED.TXT.
inline Bytes engineRepair(const CheckTable& table, const Bytes& input) {
    Bytes out;
    CheckSink sink;
    sink.context = &out;
    sink.repaired = [](void* context, std::span<const std::uint8_t> bytes) {
        auto* into = static_cast<Bytes*>(context);
        into->insert(into->end(), bytes.begin(), bytes.end());
    };
    sink.fault = [](void*, const Fault&) {};
    CheckState state;
    checkSpan(table, state, input, sink);
    return out;
}

// The repaired text of `text` fed as one span.
inline std::string repairedText(FixPolicy policy, const std::string& text,
                                const CheckTable& table = defaultTable()) {
    Bytes out;
    LineEndRepair repair = startRepair(policy, table);
    repairSpan(repair, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), out);
    finishRepair(repair, out);
    return std::string(out.begin(), out.end());
}

}  // namespace lineendchecks
