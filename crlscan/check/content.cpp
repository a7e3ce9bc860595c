// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/check/content.h"

#include <array>

namespace crlscan {

namespace {

enum Kind : std::uint8_t { LineEnd, Printable, Control, Nul };

constexpr std::array<std::uint8_t, 256> kinds = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        if (value == '\n' || value == '\r') {
            table[value] = LineEnd;
        } else if (value == 0) {
            table[value] = Nul;
        } else if (value == 127 ||
                   (value < 32 && value != '\b' && value != '\t' && value != '\f' && value != 27)) {
            table[value] = Control;
        } else {
            table[value] = Printable;
        }
    }
    return table;
}();

constexpr std::uint8_t ctrlZ = 26;

}  // namespace

void countContent(ContentCounts& counts, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    std::array<std::int64_t, 4> byKind{};
    for (const std::uint8_t value : bytes) ++byKind[kinds[value]];
    counts.nul += byKind[Nul];
    counts.printable += byKind[Printable];
    counts.control += byKind[Control] + byKind[Nul];
    counts.last = bytes.back();
    counts.any = true;
}

void countZeros(ContentCounts& counts, std::uint64_t zeros) {
    if (zeros == 0) return;
    counts.nul += static_cast<std::int64_t>(zeros);
    counts.control += static_cast<std::int64_t>(zeros);
    counts.last = 0;
    counts.any = true;
}

Content contentOf(const ContentCounts& counts) {
    if (counts.nul > 0) return Content::NulByte;
    const std::int64_t control = counts.control - (counts.any && counts.last == ctrlZ ? 1 : 0);
    return (counts.printable >> 7) < control ? Content::ControlBytes : Content::Text;
}

std::string_view contentWords(Content content) {
    switch (content) {
        case Content::NulByte: return "NUL byte";
        case Content::ControlBytes: return "control bytes";
        case Content::Text: break;
    }
    return {};
}

}  // namespace crlscan
