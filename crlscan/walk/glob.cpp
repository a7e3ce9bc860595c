// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/walk/glob.h"

#include "crlscan/system/files.h"

namespace crlscan {
namespace {

// A character as Windows's syntax compares it: one separator for both, ASCII letters in one case.
unsigned char compared(unsigned char c, PathSyntax syntax) {
    if (syntax == PathSyntax::Posix) return c;
    if (c == '\\') return '/';
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
}

// The bracket expression at the start of `glob` ("[a-z]", "[!.]"): whether it takes `c`, and
// its length; 0 when it is not closed, and the '[' is then an ordinary character.
std::size_t bracketMatch(std::string_view glob, unsigned char c, PathSyntax syntax, bool& matched) {
    std::size_t at = 1;
    const bool negated = at < glob.size() && (glob[at] == '!' || glob[at] == '^');
    if (negated) ++at;
    bool found = false;
    // One character of the set, a '\\' escape taken as the character it escapes (not on Windows,
    // where '\\' is a separator).
    const auto take = [&]() -> unsigned char {
        if (syntax == PathSyntax::Posix && glob[at] == '\\' && at + 1 < glob.size()) ++at;
        return static_cast<unsigned char>(glob[at++]);
    };
    const unsigned char sought = compared(c, syntax);
    for (bool first = true; at < glob.size() && (first || glob[at] != ']'); first = false) {
        const unsigned char low = compared(take(), syntax);
        unsigned char high = low;
        if (at + 1 < glob.size() && glob[at] == '-' && glob[at + 1] != ']') {
            ++at;
            high = compared(take(), syntax);
        }
        if (sought >= low && sought <= high) found = true;
    }
    if (at >= glob.size()) return 0;
    matched = found != negated;
    return at + 1;
}

// "Y:a.txt" is a.txt in drive Y's current folder: its own part starts after the colon.
bool startsWithDrive(std::string_view name, PathSyntax syntax) {
    const auto letter = static_cast<unsigned char>(name.empty() ? 0 : name[0] | 0x20);
    return syntax == PathSyntax::Windows && name.size() >= 2 && letter >= 'a' && letter <= 'z' &&
           name[1] == ':';
}

}  // namespace

// The shell's wildcards as fnmatch reads them without flags: '*', '?', "[...]" and '\'
// escapes; '/' and a leading '.' are ordinary characters. Sets take characters and ranges,
// not the classes ("[:alpha:]") of the C library's.
bool wildcardMatches(std::string_view glob, std::string_view name, PathSyntax syntax) {
    std::size_t g = 0;
    std::size_t n = 0;
    std::size_t starGlob = std::string_view::npos;  // where to retry after the last '*'
    std::size_t starName = 0;
    while (n < name.size()) {
        if (g < glob.size()) {
            const char c = glob[g];
            if (c == '*') {
                starGlob = ++g;
                starName = n;
                continue;
            }
            if (c == '?') {
                ++g;
                ++n;
                continue;
            }
            if (c == '[') {
                bool matched = false;
                const std::size_t length =
                    bracketMatch(glob.substr(g), static_cast<unsigned char>(name[n]), syntax, matched);
                if (length > 0) {
                    if (matched) {
                        g += length;
                        ++n;
                        continue;
                    }
                } else if (name[n] == '[') {
                    ++g;
                    ++n;
                    continue;
                }
            } else {
                const bool escaped = syntax == PathSyntax::Posix && c == '\\' && g + 1 < glob.size();
                const auto wanted = static_cast<unsigned char>(glob[g + (escaped ? 1 : 0)]);
                if (compared(wanted, syntax) == compared(static_cast<unsigned char>(name[n]), syntax)) {
                    g += escaped ? 2 : 1;
                    ++n;
                    continue;
                }
            }
        }
        if (starGlob == std::string_view::npos) return false;
        g = starGlob;
        n = ++starName;
    }
    while (g < glob.size() && glob[g] == '*') ++g;
    return g == glob.size();
}

bool globMatches(const std::string& glob, const std::string& name, NameMatch how, PathSyntax syntax) {
    const std::string pattern = syntax == PathSyntax::Windows ? upperCaseName(glob) : glob;
    const std::string compared = syntax == PathSyntax::Windows ? upperCaseName(name) : name;
    if (wildcardMatches(pattern, compared, syntax)) return true;
    if (how == NameMatch::Whole) return false;
    for (std::size_t at = 0; at < compared.size(); ++at) {
        if (!isSeparator(compared, compared[at], syntax) && !(at == 1 && startsWithDrive(compared, syntax)))
            continue;
        if (wildcardMatches(pattern, std::string_view(compared).substr(at + 1), syntax)) return true;
    }
    return false;
}

}  // namespace crlscan
