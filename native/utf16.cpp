// SPDX-License-Identifier: BSD-2-Clause
#include "native/utf16.h"

#include <cstdint>

namespace native {

namespace {

// Converts between UTF-16 and UTF-8 one code point at a time, with a choice of refusing unpaired
// surrogates or keeping them as WTF-8. append writes a code point as bytes and decodeOne reads one
// back; the public functions loop over these and decide what a surrogate may do. No state outlives
// a call.
constexpr char32_t replacement = 0xfffd;

bool isLead(char32_t unit) {
    return unit >= 0xd800 && unit <= 0xdbff;
}

bool isTrail(char32_t unit) {
    return unit >= 0xdc00 && unit <= 0xdfff;
}

// Surrogates are not checked here: they take the three-byte branch, so 0xD800 becomes ED A0 80,
// its WTF-8 form.
void append(std::string& out, char32_t point) {
    const auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
    if (point < 0x80) {
        byte(point);
    } else if (point < 0x800) {
        byte(0xc0 | (point >> 6));
        byte(0x80 | (point & 0x3f));
    } else if (point < 0x10000) {
        byte(0xe0 | (point >> 12));
        byte(0x80 | ((point >> 6) & 0x3f));
        byte(0x80 | (point & 0x3f));
    } else {
        byte(0xf0 | (point >> 18));
        byte(0x80 | ((point >> 12) & 0x3f));
        byte(0x80 | ((point >> 6) & 0x3f));
        byte(0x80 | (point & 0x3f));
    }
}

// One code point from the front of `bytes`, surrogates included, its length in `length`;
// nullopt for a sequence that is no UTF-8 form of any code point.
std::optional<char32_t> decodeOne(std::string_view bytes, std::size_t& length) {
    // `bytes` must not be empty. C0 and C1 could only begin overlong forms, and F5 upwards only
    // points past U+10FFFF, so they get length 0.
    const auto first = static_cast<unsigned char>(bytes[0]);
    length = first < 0x80                     ? 1
             : first >= 0xc2 && first <= 0xdf ? 2
             : first >= 0xe0 && first <= 0xef ? 3
             : first >= 0xf0 && first <= 0xf4 ? 4
                                              : 0;
    if (length == 0 || length > bytes.size()) return std::nullopt;
    if (length == 1) return first;
    // The shift leaves the lead byte's payload bits: for E2 82 AC the mask is 0x0F, giving 2, and
    // the loop builds 0x20AC.
    char32_t point = first & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xc0) != 0x80) return std::nullopt;
        point = (point << 6) | (next & 0x3f);
    }
    // Indexed by length, the least point that needs that many bytes. E0 80 80 decodes to 0, below
    // 0x800, and is refused as overlong.
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < shortest[length] || point > 0x10ffff) return std::nullopt;
    return point;
}

}  // namespace

std::optional<std::string> utf8FromUtf16(std::u16string_view units, Surrogates surrogates) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t point = units[i];
        if (isLead(point) && i + 1 < units.size() && isTrail(units[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The increment consumes the
            // trail, so the loop does not meet it again.
            point = 0x10000 + ((point - 0xd800) << 10) + (units[++i] - 0xdc00);
        } else if ((isLead(point) || isTrail(point)) && surrogates == Surrogates::Refused) {
            return std::nullopt;
        }
        append(out, point);
    }
    return out;
}

std::optional<std::u16string> utf16FromUtf8(std::string_view bytes, Surrogates surrogates) {
    std::u16string out;
    out.reserve(bytes.size());
    bool afterLead = false;  // the last code point was a lead surrogate on its own
    while (!bytes.empty()) {
        std::size_t length = 0;
        const std::optional<char32_t> point = decodeOne(bytes, length);
        if (!point) return std::nullopt;
        const bool surrogate = isLead(*point) || isTrail(*point);
        // A lead then a trail, each on its own, would read back as the pair's four-byte form.
        if (surrogate && (surrogates == Surrogates::Refused || (afterLead && isTrail(*point))))
            return std::nullopt;
        afterLead = isLead(*point);
        if (*point >= 0x10000) {
            // The reverse split: 0x1F600 less 0x10000 is 0xF600, whose top ten bits give D83D and
            // low ten DE00.
            out.push_back(static_cast<char16_t>(0xd800 + ((*point - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 + ((*point - 0x10000) & 0x3ff)));
        } else {
            out.push_back(static_cast<char16_t>(*point));
        }
        bytes.remove_prefix(length);
    }
    return out;
}

std::string printable(std::string_view wtf8) {
    std::string out;
    out.reserve(wtf8.size());
    while (!wtf8.empty()) {
        std::size_t length = 0;
        const std::optional<char32_t> point = decodeOne(wtf8, length);
        if (!point) {
            // Not ours to mend: bytes that are no WTF-8 pass as they are.
            out.push_back(wtf8[0]);
            // Moving on by one byte, not by `length`, lets a valid sequence right after a bad byte
            // still be decoded.
            wtf8.remove_prefix(1);
            continue;
        }
        if (isLead(*point) || isTrail(*point))
            append(out, replacement);
        else
            out.append(wtf8.substr(0, length));
        wtf8.remove_prefix(length);
    }
    return out;
}

}  // namespace native
