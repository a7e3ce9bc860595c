// SPDX-License-Identifier: BSD-2-Clause
// Which Windows reparse points crlscan takes for links: plain arithmetic on the tag, kept apart
// from the Win32 layer so that every system's tests can read it.
#pragma once

#include <cstdint>

namespace crlscan {

// A reparse point is a link only when it stands for another name (a symbolic link, a junction,
// a WSL link: the tag's name-surrogate bit, IsReparseTagNameSurrogate); a cloud placeholder or a
// deduplicated file is the file it holds. Wine gives a symbolic link the attribute and no tag
// (0, which no reparse point has): a link too.
constexpr bool isLinkTag(std::uint32_t tag) {
    constexpr std::uint32_t nameSurrogate = 0x20000000;
    return tag == 0 || (tag & nameSurrogate) != 0;
}

}  // namespace crlscan
