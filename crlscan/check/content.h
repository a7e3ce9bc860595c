// SPDX-License-Identifier: BSD-2-Clause
// Whether bytes are text or binary, by git's rule for text=auto without its lone-CR clause (a
// lone CR is the fault crlscan exists to find): a NUL, or more than one control byte in 128.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace crlscan {

enum class Content : std::uint8_t {
    Text,
    NulByte,       // holds a NUL
    ControlBytes,  // control bytes beyond git's ratio
};

// What the rule counts, over any number of spans.
struct ContentCounts {
    std::int64_t nul = 0;
    std::int64_t printable = 0;  // and tab, backspace, form feed, escape, bytes above 127
    std::int64_t control = 0;    // other bytes below 32 (NUL too) and DEL; never CR or LF
    std::uint8_t last = 0;       // the last byte counted: a final Ctrl-Z (DOS's end) is no control
    bool any = false;
};

void countContent(ContentCounts& counts, std::span<const std::uint8_t> bytes);

// `zeros` NULs at once: a hole of a sparse file.
void countZeros(ContentCounts& counts, std::uint64_t zeros);

Content contentOf(const ContentCounts& counts);

// "NUL byte", "control bytes"; empty for text.
std::string_view contentWords(Content content);

}  // namespace crlscan
