// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/lineends.h"

// Appends each span to the output unchanged and adds nothing at the end; the repair state carries
// the given policy and table.
LineEndRepair startRepair(FixPolicy policy, const CheckTable& table) {
    LineEndRepair repair;
    repair.policy = policy;
    repair.table = table;
    return repair;
}

void repairSpan(LineEndRepair&, std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
    out.insert(out.end(), in.begin(), in.end());
}

void finishRepair(LineEndRepair&, std::vector<std::uint8_t>&) {}
