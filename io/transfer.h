// SPDX-License-Identifier: BSD-2-Clause
// Hands a run of bytes to the system to its end, and names the failure when the system
// refuses it. Shared by the console and the file units.
#pragma once

#include <cstdint>
#include <span>

namespace crlfix {

enum class TargetKind { CharacterDevice, File };

// Writes all of `bytes` to `fd`, going on after short writes. Returns 0, or the failure number:
// a write that stores nothing counts as a full disk. A character device that takes fewer bytes
// than handed is no failure; the rest is lost, as on a console.
std::int16_t writeAll(int fd, std::span<const std::uint8_t> bytes, TargetKind kind);

}  // namespace crlfix
