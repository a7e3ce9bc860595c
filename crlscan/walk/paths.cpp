// SPDX-License-Identifier: BSD-2-Clause
#include "crlscan/walk/paths.h"

namespace crlscan {

namespace {

// Windows passes a "\\?\" path to the file system as it is: '/' is a character of a name there.
bool isVerbatim(std::string_view path) {
    return path.starts_with("\\\\?\\");
}

bool isBareDrive(std::string_view path) {
    const auto letter = static_cast<unsigned char>(path.empty() ? 0 : path[0] | 0x20);
    return path.size() == 2 && letter >= 'a' && letter <= 'z' && path[1] == ':';
}

char separatorFor(std::string_view folder, PathSyntax syntax) {
    if (syntax == PathSyntax::Posix) return '/';
    if (isVerbatim(folder)) return '\\';
    const std::size_t last = folder.find_last_of("/\\");
    return last == std::string_view::npos ? '/' : folder[last];
}

}  // namespace

bool isSeparator(std::string_view path, char c, PathSyntax syntax) {
    if (c == '/') return syntax == PathSyntax::Posix || !isVerbatim(path);
    return c == '\\' && syntax == PathSyntax::Windows;
}

std::string joinPath(std::string_view folder, std::string_view name, PathSyntax syntax) {
    std::string joined(folder);
    const bool bare = folder.empty() || isSeparator(folder, folder.back(), syntax) ||
                      (syntax == PathSyntax::Windows && isBareDrive(folder));
    if (!bare) joined += separatorFor(folder, syntax);
    joined += name;
    return joined;
}

std::string_view withoutTrailingSeparators(std::string_view path, PathSyntax syntax) {
    std::size_t end = path.size();
    while (end > 1 && isSeparator(path, path[end - 1], syntax)) --end;
    // "C:\" is the root; "C:" would be the drive's current folder.
    if (syntax == PathSyntax::Windows && end == 2 && end < path.size() && isBareDrive(path.substr(0, 2)))
        ++end;
    return path.substr(0, end);
}

}  // namespace crlscan
