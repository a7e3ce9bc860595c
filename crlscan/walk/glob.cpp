// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/walk/glob.h"

namespace crlscan {
namespace {

// The bracket expression at the start of `glob` ("[a-z]", "[!.]"): whether it takes `c`, and
// its length; 0 when it is not closed, and the '[' is then an ordinary character.
std::size_t bracketMatch(std::string_view glob, unsigned char c, bool& matched) {
    std::size_t at = 1;
    const bool negated = at < glob.size() && (glob[at] == '!' || glob[at] == '^');
    if (negated) ++at;
    bool found = false;
    // One character of the set, a '\\' escape taken as the character it escapes.
    const auto take = [&]() -> unsigned char {
        if (glob[at] == '\\' && at + 1 < glob.size()) ++at;
        return static_cast<unsigned char>(glob[at++]);
    };
    for (bool first = true; at < glob.size() && (first || glob[at] != ']'); first = false) {
        const unsigned char low = take();
        unsigned char high = low;
        if (at + 1 < glob.size() && glob[at] == '-' && glob[at + 1] != ']') {
            ++at;
            high = take();
        }
        if (c >= low && c <= high) found = true;
    }
    if (at >= glob.size()) return 0;
    matched = found != negated;
    return at + 1;
}

}  // namespace

// The shell's wildcards as fnmatch reads them without flags: '*', '?', "[...]" and '\'
// escapes; '/' and a leading '.' are ordinary characters. Sets take characters and ranges,
// not the classes ("[:alpha:]") of the C library's.
bool wildcardMatches(std::string_view glob, std::string_view name) {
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
                    bracketMatch(glob.substr(g), static_cast<unsigned char>(name[n]), matched);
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
                const bool escaped = c == '\\' && g + 1 < glob.size();
                if (glob[g + (escaped ? 1 : 0)] == name[n]) {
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

bool globMatches(const std::string& glob, const std::string& name, NameMatch how) {
    if (wildcardMatches(glob, name)) return true;
    if (how == NameMatch::Whole) return false;
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        if (wildcardMatches(glob, std::string_view(name).substr(slash + 1))) return true;
    }
    return false;
}

}  // namespace crlscan
