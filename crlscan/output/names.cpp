// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/output/names.h"

#include <algorithm>

namespace crlscan {

namespace {

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127;
}

// The escape of a byte that needs one, or 0 for those written in octal.
char letterFor(char c) {
    switch (c) {
        case '"': return '"';
        case '\\': return '\\';
        case '\a': return 'a';
        case '\b': return 'b';
        case '\t': return 't';
        case '\n': return 'n';
        case '\v': return 'v';
        case '\f': return 'f';
        case '\r': return 'r';
        default: return 0;
    }
}

void appendEscaped(std::string& out, char c) {
    out += '\\';
    if (const char letter = letterFor(c); letter != 0) {
        out += letter;
        return;
    }
    const auto byte = static_cast<unsigned char>(c);
    for (const int shift : {6, 3, 0}) out += static_cast<char>('0' + ((byte >> shift) & 7));
}

}  // namespace

std::string shownForLine(std::string_view name) {
    if (!name.starts_with('"') && std::none_of(name.begin(), name.end(), isControl)) return std::string(name);
    std::string out = "\"";
    for (const char c : name) {
        // A ':' inside the quotes would let an editor read "NAME:7:3:" as a place in a file.
        if (isControl(c) || c == '"' || c == '\\' || c == ':') {
            appendEscaped(out, c);
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

}  // namespace crlscan
