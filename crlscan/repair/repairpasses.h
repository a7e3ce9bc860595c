// SPDX-License-Identifier: BSD-2-Clause
// The two passes of an in-place repair over an open file, shared by both systems' rewrite: one
// to learn whether any byte would change, one to write the repaired bytes. The reads and writes
// are the system's, passed in; a failed one leaves its error where the system put it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crlscan/repair/lineends.h"

namespace crlscan {

enum class PassOutcome : std::uint8_t { Done, ReadFailed, WriteFailed };

// `read(block)` fills the front of `block` and gives how many bytes it read, 0 at the end or
// nullopt on failure. `changed` is whether the repair would change any byte; the reading stops
// at the first change. The repaired bytes go to `scratch`, block by block, and are dropped.
template <typename Read>
PassOutcome findChange(FixPolicy policy, const engine::CheckTable& table, Read read,
                       std::vector<std::uint8_t>& block, std::vector<std::uint8_t>& scratch, bool& changed) {
    LineEndRepair repair = startRepair(policy, table);
    for (;;) {
        const std::optional<std::size_t> got = read(block);
        if (!got) return PassOutcome::ReadFailed;
        scratch.clear();
        if (*got == 0) break;
        repairSpan(repair, std::span(block.data(), *got), scratch);
        if (repair.changed) {
            changed = true;
            return PassOutcome::Done;
        }
    }
    finishRepair(repair, scratch);
    changed = repair.changed;
    return PassOutcome::Done;
}

// Reads the whole input with `read` and hands its repaired bytes to `write(bytes)`, which is
// true when they were all written.
template <typename Read, typename Write>
PassOutcome writeRepaired(FixPolicy policy, const engine::CheckTable& table, Read read, Write write,
                          std::vector<std::uint8_t>& block, std::vector<std::uint8_t>& repaired) {
    LineEndRepair repair = startRepair(policy, table);
    for (;;) {
        const std::optional<std::size_t> got = read(block);
        if (!got) return PassOutcome::ReadFailed;
        repaired.clear();
        if (*got == 0) {
            finishRepair(repair, repaired);
        } else {
            repairSpan(repair, std::span(block.data(), *got), repaired);
        }
        if (!write(static_cast<const std::vector<std::uint8_t>&>(repaired))) return PassOutcome::WriteFailed;
        if (*got == 0) return PassOutcome::Done;
    }
}

// Why a file with other names is not rewritten under HardLinks::Refuse.
inline std::string hardLinksRefused(std::uint64_t links) {
    return "has " + std::to_string(links) +
           " hard links; not rewritten (--fix-hard-links to rewrite this name only)";
}

}  // namespace crlscan
