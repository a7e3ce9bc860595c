// SPDX-License-Identifier: BSD-2-Clause
// In-place line-end repair: the bytes a file is rewritten with under each --fix policy, made
// from spans of any length with a few bytes of state carried between them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "crlscan/repair/policy.h"
#include "engine/engine.h"

namespace crlscan {

// One repair in progress. A plain record: make it with startRepair and hand it to the calls
// below; it owns nothing outside itself.
struct LineEndRepair {
    FixPolicy policy = FixPolicy::Crlf;  // never Consistent: a file's count picks Crlf or Lf
    FinalLineEnd finalLineEnd = FinalLineEnd::AsItIs;
    bool fed = false;       // a byte was fed
    std::uint8_t last = 0;  // the last byte fed
    // Crlf, Lf, Any: the last byte fed was a CR whose LF is owed unless the next byte is one.
    bool owesLf = false;
    // Any byte handed out so far differs from the input (a pair completed, a byte left out, a
    // CR dropped): the repaired bytes are not the input's.
    bool changed = false;
    // Crlfix only: the engine's settings and what it carries between spans.
    engine::CheckTable table{};
    engine::CheckState check{};
};

LineEndRepair startRepair(FixPolicy policy, const engine::CheckTable& table);  // table used by Crlfix

// Appends to `out` the repaired bytes of the next `in`; at most 2 * in.size() + 1 of them. A
// CR at the end of `in` is settled by the next span or by finishRepair.
void repairSpan(LineEndRepair& repair, std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);

// The end of the input: appends the LF a final CR is owed, if any, and with FinalLineEnd::Added
// the policy's line end (LF under Lf and Any) after a last line without one.
void finishRepair(LineEndRepair& repair, std::vector<std::uint8_t>& out);

}  // namespace crlscan
